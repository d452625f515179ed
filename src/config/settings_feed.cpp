#include "config/settings_feed.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/settings_read_cancel.h"

namespace Mirn::Config::detail {

namespace {

constexpr size_t kStringPiece = 4096;      // bytes of a string between two cuts
constexpr size_t kLongestWord = 64 << 10;  // name or number characters in a row
constexpr size_t kBlock = 64 << 10;        // text turned into scanner input at a time

bool is_word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '*' ||
           c == '-' || c == '+' || c == '.';
}

class Feed {
public:
    Feed(const char* text, size_t size) : p_(text), end_(text + size) {}

    // The stream's read: the next scanner input, 0 at the end of the text, once the read was
    // withdrawn and once something was refused. Never -1: the scanner ends the process on a
    // failed read.
    ssize_t read(char* out, size_t size) {
        if (settings_read_cancelled()) {
            cancelled_ = true;
            return 0;
        }
        if (at_ == out_.size()) {
            out_.clear();
            at_ = 0;
            fill();
        }
        const size_t n = std::min(size, out_.size() - at_);
        std::memcpy(out, out_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    bool cancelled() const { return cancelled_; }
    const std::string& refusal() const { return refusal_; }
    int32_t line() const { return line_; }

private:
    enum class State { Code, String, BlockComment };

    void refuse(const char* what) {
        refusal_ = what;
        p_ = end_;
    }
    // One piece of the text, as the scanner is to see it, into out_ (nothing at the end).
    void fill() {
        while (p_ < end_ && out_.size() < kBlock) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '\0') {
                refuse("a NUL byte");
                return;
            }
            switch (state_) {
                case State::Code: code(c); break;
                case State::String: string(c); break;
                case State::BlockComment: blockComment(c); break;
            }
        }
    }
    void emit(char c) {
        out_.push_back(c);
        blank_ = false;
    }
    void newline() {
        emit('\n');
        line_ += 1;
        word_ = 0;
    }
    void code(unsigned char c) {
        if (c == ' ' || c == '\t') {
            if (!blank_) emit(' ');
            blank_ = true;
            word_ = 0;
            ++p_;
            return;
        }
        if (c == '\n') {
            newline();
            ++p_;
            return;
        }
        const bool lineComment = c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/');
        if (lineComment) {
            // To the line's end, which stays. At the end of the text without one, the scanner
            // takes the comment sign for a stray character: so does the text handed on.
            const char* start = p_;
            const void* lineEnd = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
            const char* stop = lineEnd ? static_cast<const char*>(lineEnd) : end_;
            if (std::memchr(start, '\0', static_cast<size_t>(stop - start)) != nullptr) {
                refuse("a NUL byte");
                return;
            }
            p_ = stop;
            if (lineEnd == nullptr) emit(*start);
            word_ = 0;
            return;
        }
        if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
            emit(' ');  // a comment parts the tokens around it
            blank_ = true;
            state_ = State::BlockComment;
            p_ += 2;
            word_ = 0;
            return;
        }
        if (c == '@' && static_cast<size_t>(end_ - p_) >= 8 && std::memcmp(p_, "@include", 8) == 0) {
            refuse("an @include directive");
            return;
        }
        if (c == '"') {
            emit('"');
            state_ = State::String;
            piece_ = 0;
            word_ = 0;
            ++p_;
            return;
        }
        if (is_word_char(c)) {
            if (++word_ > kLongestWord) {
                refuse("a name or number of more than 65536 characters");
                return;
            }
        } else {
            word_ = 0;
        }
        emit(static_cast<char>(c));
        ++p_;
    }
    void string(unsigned char c) {
        if (c == '"') {
            emit('"');
            state_ = State::Code;
            ++p_;
            return;
        }
        if (c == '\\') {
            // An escape is a token of its own and is never cut: the backslash and what follows.
            emit('\\');
            ++p_;
            piece_ = 0;
            if (p_ < end_) {
                if (*p_ == '\0') {
                    refuse("a NUL byte");
                    return;
                }
                if (*p_ == '\n') line_ += 1;
                emit(*p_++);
            }
            return;
        }
        if (piece_ >= kStringPiece) {
            out_.append("\" \"");
            piece_ = 0;
        }
        if (c == '\n') line_ += 1;
        emit(static_cast<char>(c));
        piece_ += 1;
        ++p_;
    }
    void blockComment(unsigned char c) {
        if (c == '*' && p_ + 1 < end_ && p_[1] == '/') {
            state_ = State::Code;
            p_ += 2;
            return;
        }
        if (c == '\n') newline();
        ++p_;
    }

    const char* p_;
    const char* end_;
    State state_ = State::Code;
    std::string out_;
    size_t at_ = 0;
    bool blank_ = false;  // the last character handed on in code is a blank
    size_t word_ = 0;     // name or number characters in a row
    size_t piece_ = 0;    // characters of the string piece under way
    int32_t line_ = 1;
    bool cancelled_ = false;
    std::string refusal_;
};

ssize_t feed_read(void* cookie, char* out, size_t size) { return static_cast<Feed*>(cookie)->read(out, size); }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

FeedOutcome parse_settings_text(config_t* config, const char* text, size_t size) {
    Feed feed(text, size);
    cookie_io_functions_t functions{};
    functions.read = &feed_read;
    FeedOutcome outcome;
    std::unique_ptr<std::FILE, FileCloser> stream(fopencookie(&feed, "r", functions));
    if (!stream) {
        outcome.refusal = "no stream to parse from";
        outcome.end = FeedOutcome::End::Refused;
        return outcome;
    }
    const bool parsed = config_read(config, stream.get()) == CONFIG_TRUE;
    // A text cut short by a withdrawal or a refusal may still happen to end where a document can:
    // the outcome is what stopped it, not what the parser made of the rest.
    if (feed.cancelled()) {
        outcome.end = FeedOutcome::End::Cancelled;
    } else if (!feed.refusal().empty()) {
        outcome.end = FeedOutcome::End::Refused;
        outcome.refusal = feed.refusal();
        outcome.line = feed.line();
    } else {
        outcome.end = parsed ? FeedOutcome::End::Parsed : FeedOutcome::End::SyntaxError;
    }
    return outcome;
}

}  // namespace Mirn::Config::detail
