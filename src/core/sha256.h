#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// SHA-256 (FIPS 180-4) fed in pieces; enough to fingerprint a backup file without a crypto library.
class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // The digest as 64 lowercase hex digits. Ends the hash: call once.
    std::string hex_digest();

private:
    void _block(const uint8_t* block);

    std::array<uint32_t, 8> m_state{};
    std::array<uint8_t, 64> m_buffer{};
    size_t m_buffered = 0;
    uint64_t m_length = 0;
};

// The hex digest of `text`.
std::string sha256_hex(std::string_view text);

// The hex digest of the file's bytes, or no value when it cannot be read to its end.
std::optional<std::string> sha256_of_file(const std::filesystem::path& file);

} // namespace core
