#include "config/settings_feed.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/settings_read_cancel.h"

namespace Mirn::Config::detail {

namespace {

constexpr size_t kStringPiece = 4096;      // bytes of a string between two escapes, about
constexpr size_t kLongestWord = 64 << 10;  // name or number characters in a row
constexpr size_t kBlock = 64 << 10;        // scanner input made at a time, at most
constexpr size_t kLookEvery = 8 << 10;     // text looked at between two looks at a withdrawal

// What a character of code is to the stream: most are handed on as they stand.
enum CharClass : uint8_t {
    kPlain = 0,
    kWord = 1,     // part of a name or a number
    kSpecial = 2,  // a blank, a line end, a comment's or a string's start, '@', NUL: looked at alone
};

constexpr std::array<uint8_t, 256> make_classes() {
    std::array<uint8_t, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<size_t>(c)] = kWord;
    for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<size_t>(c)] = kWord;
    for (int c = '0'; c <= '9'; ++c) classes[static_cast<size_t>(c)] = kWord;
    for (const char c : {'_', '*', '-', '+', '.'}) classes[static_cast<unsigned char>(c)] = kWord;
    for (const char c : {' ', '\t', '\n', '#', '/', '"', '@', '\0'}) classes[static_cast<unsigned char>(c)] = kSpecial;
    return classes;
}
constexpr std::array<uint8_t, 256> kClasses = make_classes();

class Feed {
public:
    Feed(const char* text, size_t size) : p_(text), end_(text + size) {}

    // The stream's read: the next scanner input, 0 at the end of the text, once the read was
    // withdrawn and once something was refused. Never -1: the scanner ends the process on a
    // failed read.
    ssize_t read(char* out, size_t size) {
        if (!cancelled_ && settings_read_cancelled()) cancel();
        if (cancelled_) return 0;
        if (at_ == out_.size()) {
            out_.clear();
            at_ = 0;
            fill();
            if (cancelled_) return 0;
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
    // Where the stream stands in the text. Opening: just past a string's opening quote, looking
    // ahead for the quote that closes it (from search_); String: inside a string whose closing
    // quote is close_; OpenToTheEnd: inside a string that the text never closes.
    enum class State { Code, LineComment, BlockComment, Opening, String, OpenToTheEnd };

    void refuse(const char* what) {
        refusal_ = what;
        p_ = end_;
    }
    void cancel() {
        cancelled_ = true;
        p_ = end_;
    }
    // One piece of the text, as the scanner is to see it, into out_ (nothing at the end). A run
    // of blanks or a comment makes next to nothing of any length, so the withdrawal is looked at
    // by the text gone through (read or looked ahead), not by what was made of it.
    void fill() {
        while (p_ < end_ && out_.size() < kBlock) {
            if (settings_read_cancelled()) {
                cancel();
                return;
            }
            size_t left = kLookEvery;
            while (left > 0 && p_ < end_ && out_.size() < kBlock) left -= std::min(left, step(left));
        }
    }
    // Goes on through about `budget` bytes of the text (an escape or a comment's end may take a
    // byte or two more); returns how many it went through, at least 1.
    size_t step(size_t budget) {
        switch (state_) {
            case State::Code: return code(budget);
            case State::LineComment: return lineComment(budget);
            case State::BlockComment: return blockComment(budget);
            case State::Opening: return opening(budget);
            case State::String: return string(budget);
            case State::OpenToTheEnd: return openToTheEnd(budget);
        }
        return 1;
    }
    const char* limit(const char* from, size_t budget) const {
        return from + std::min(budget, static_cast<size_t>(end_ - from));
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
    size_t code(size_t budget) {
        const char* const start = p_;
        const char* const stop = limit(p_, budget);
        // Names, numbers and punctuation in a row go on as they stand.
        const char* q = p_;
        while (q < stop) {
            const uint8_t cls = kClasses[static_cast<unsigned char>(*q)];
            if (cls == kSpecial) break;
            if (cls == kWord) {
                if (++word_ > kLongestWord) {
                    refuse("a name or number of more than 65536 characters");
                    return static_cast<size_t>(q - start) + 1;
                }
            } else {
                word_ = 0;
            }
            ++q;
        }
        if (q > p_) {
            out_.append(p_, static_cast<size_t>(q - p_));
            blank_ = false;
            p_ = q;
            return static_cast<size_t>(q - start);
        }
        const unsigned char c = static_cast<unsigned char>(*p_);
        word_ = 0;
        if (c == ' ' || c == '\t') {
            // A run of blanks is one blank.
            while (q < stop && (*q == ' ' || *q == '\t')) ++q;
            if (!blank_) emit(' ');
            blank_ = true;
            p_ = q;
            return static_cast<size_t>(q - start);
        }
        if (c == '\n') {
            while (q < stop && *q == '\n') {
                newline();
                ++q;
            }
            p_ = q;
            return static_cast<size_t>(q - start);
        }
        if (c == '\0') {
            refuse("a NUL byte");
            return 1;
        }
        if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
            // To the line's end, which stays (looked for from the sign on).
            lineCommentSign_ = static_cast<char>(c);
            state_ = State::LineComment;
            return 1;
        }
        if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
            emit(' ');  // a comment parts the tokens around it
            blank_ = true;
            state_ = State::BlockComment;
            p_ += 2;
            return 2;
        }
        if (c == '@' && static_cast<size_t>(end_ - p_) >= 8 && std::memcmp(p_, "@include", 8) == 0) {
            refuse("an @include directive");
            return 1;
        }
        if (c == '"') {
            ++p_;
            state_ = State::Opening;
            search_ = p_;
            return 1;
        }
        emit(static_cast<char>(c));  // '/' or '@' alone: the scanner's to refuse
        ++p_;
        return 1;
    }
    size_t lineComment(size_t budget) {
        const char* const stop = limit(p_, budget);
        const size_t n = static_cast<size_t>(stop - p_);
        const void* lineEnd = std::memchr(p_, '\n', n);
        const char* const to = lineEnd ? static_cast<const char*>(lineEnd) : stop;
        if (std::memchr(p_, '\0', static_cast<size_t>(to - p_)) != nullptr) {
            refuse("a NUL byte");
            return n;
        }
        p_ = to;
        if (lineEnd != nullptr) {
            state_ = State::Code;  // the line end is handed on as code
        } else if (p_ == end_) {
            // At the end of the text without a line end, the scanner takes the comment sign for
            // a stray character: so does the text handed on.
            emit(lineCommentSign_);
        }
        return std::max<size_t>(n, 1);
    }
    size_t blockComment(size_t budget) {
        const char* const start = p_;
        const char* const stop = limit(p_, budget);
        const char* q = p_;
        for (; q < stop; ++q) {
            const char c = *q;
            if (c == '*') {
                if (q + 1 < end_ && q[1] == '/') {
                    state_ = State::Code;
                    p_ = q + 2;
                    return static_cast<size_t>(p_ - start);
                }
            } else if (c == '\n') {
                newline();
            } else if (c == '\0') {
                refuse("a NUL byte");
                return static_cast<size_t>(q - start) + 1;
            }
        }
        p_ = q;
        return std::max<size_t>(static_cast<size_t>(q - start), 1);
    }
    // The scanner reads a string that the text never closes to the end of the text and gives the
    // parser nothing of it: the text means what it would mean ending at the opening quote (a
    // value left out, or settings followed by nothing). Cut into pieces, such a string would
    // close where the text does not. So the string's closing quote is looked for first: the
    // next quote after an even run of backslashes (the scanner takes backslashes two by two, and
    // a backslash before a quote escapes it).
    size_t opening(size_t budget) {
        const char* const stop = limit(search_, budget);
        const char* const from = search_;
        while (search_ < stop) {
            const void* found = std::memchr(search_, '"', static_cast<size_t>(stop - search_));
            if (found == nullptr) {
                search_ = stop;
                break;
            }
            const char* quote = static_cast<const char*>(found);
            const char* back = quote;
            while (back > p_ && back[-1] == '\\') --back;
            if ((quote - back) % 2 == 0) {
                close_ = quote;
                state_ = State::String;
                emit('"');
                piece_ = 0;
                return std::max<size_t>(static_cast<size_t>(quote + 1 - from), 1);
            }
            search_ = quote + 1;
        }
        if (search_ == end_) state_ = State::OpenToTheEnd;
        return std::max<size_t>(static_cast<size_t>(search_ - from), 1);
    }
    size_t string(size_t budget) {
        const char* const start = p_;
        const char* const stop = p_ + std::min(budget, static_cast<size_t>(close_ - p_));
        while (p_ < stop) {
            const char c = *p_;
            if (c == '\\') {
                // An escape is a token of its own and is never cut: the backslash and what
                // follows (never the closing quote, which no backslash escapes).
                out_.push_back('\\');
                ++p_;
                piece_ = 0;
                if (p_ < close_) {
                    if (*p_ == '\0') {
                        refuse("a NUL byte");
                        return static_cast<size_t>(p_ - start);
                    }
                    if (*p_ == '\n') line_ += 1;
                    out_.push_back(*p_++);
                }
                continue;
            }
            if (c == '\0') {
                refuse("a NUL byte");
                return static_cast<size_t>(p_ - start) + 1;
            }
            if (piece_ >= kStringPiece && c != '\n') {
                // The scanner's token ends at an escape, and a character written as a hex
                // escape is the character itself ("\x61" is "a"); never a line end, which the
                // scanner counts (its lines stay those of the text).
                static constexpr char kHex[] = "0123456789abcdef";
                const auto u = static_cast<unsigned char>(c);
                const char escape[4] = {'\\', 'x', kHex[u >> 4], kHex[u & 15]};
                out_.append(escape, sizeof escape);
                piece_ = 0;
                ++p_;
                continue;
            }
            if (c == '\n') line_ += 1;
            out_.push_back(c);
            piece_ += 1;
            ++p_;
        }
        if (p_ == close_) {
            emit('"');
            state_ = State::Code;
            ++p_;
        }
        blank_ = false;
        return std::max<size_t>(static_cast<size_t>(p_ - start), 1);
    }
    // Nothing of it is handed on but its line ends (the error lines stay right).
    size_t openToTheEnd(size_t budget) {
        const char* const start = p_;
        const char* const stop = limit(p_, budget);
        for (; p_ < stop; ++p_) {
            if (*p_ == '\n') {
                newline();
            } else if (*p_ == '\0') {
                refuse("a NUL byte");
                return static_cast<size_t>(stop - start);
            }
        }
        return std::max<size_t>(static_cast<size_t>(p_ - start), 1);
    }

    const char* p_;
    const char* end_;
    State state_ = State::Code;
    std::string out_;
    size_t at_ = 0;
    bool blank_ = false;  // the last character handed on in code is a blank
    size_t word_ = 0;     // name or number characters in a row
    char lineCommentSign_ = '#';
    const char* search_ = nullptr;  // State::Opening: looked ahead up to here
    const char* close_ = nullptr;   // State::String: the closing quote
    size_t piece_ = 0;              // characters of the string piece under way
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
