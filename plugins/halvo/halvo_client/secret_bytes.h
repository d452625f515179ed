#pragma once
// Bytes that are a secret (a private key, a link's secret key): overwritten with zeros whenever
// they are released, replaced or moved from, so no copy of them outlives its holder in freed
// memory. Never shown in any text. Any thread, one holder at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Mirn::halvo_client {

// Zeros that the compiler may not drop as dead stores.
void wipe(void* data, size_t size);

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.clear(); }
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            clear();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            clear();
            bytes_ = std::move(other.bytes_);
            other.clear();
        }
        return *this;
    }
    ~SecretBytes() { clear(); }

    std::span<const uint8_t> bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    void clear() {
        wipe(bytes_.data(), bytes_.size());
        bytes_.clear();
    }
    bool operator==(const SecretBytes& other) const { return bytes_ == other.bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace Mirn::halvo_client
