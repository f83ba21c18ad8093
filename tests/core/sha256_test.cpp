/*
 * Checks the SHA-256 code in three ways: against known digests, by feeding one message in pieces
 * of different sizes, and by hashing a file. The one-shot sha256_hex is tested first and then
 * serves as the yardstick for the incremental and the file version.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Published test vectors, chosen to cross every padding case: empty, one block, a message whose length
// fills the first block past 55 bytes, exactly one block, and many blocks.
TEST(Sha256, MatchesPublishedVectors) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::sha256_hex(c.message), c.digest) << "length " << c.message.size();
    }
}

TEST(Sha256, PiecesHashLikeTheWholeAndFilesLikeTheirBytes) {
    std::string message;
    // 7 is odd, so i * 7 runs through all 256 byte values before repeating, zero bytes and bytes
    // above 127 included.
    for (int i = 0; i < 300; ++i) {
        message += static_cast<char>(i * 7);
    }
    // SHA-256 works on 64-byte blocks, so these sizes leave a block partly filled, fill it exactly
    // or run over its end.
    for (const size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
        core::Sha256 hash;
        for (size_t at = 0; at < message.size(); at += piece) {
            hash.update(std::string_view(message).substr(at, piece));
        }
        EXPECT_EQ(hash.hex_digest(), core::sha256_hex(message)) << "pieces of " << piece;
    }

    // The process id keeps test processes running at the same time from sharing a file.
    const auto file = std::filesystem::temp_directory_path() / ("sha256_test_" + std::to_string(::getpid()));
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(70000, 'a') << message;
    }
    EXPECT_EQ(core::sha256_of_file(file), core::sha256_hex(std::string(70000, 'a') + message));
    std::filesystem::remove(file);
    // A file that cannot be read gives no digest, rather than the digest of empty input.
    EXPECT_EQ(core::sha256_of_file(file), std::nullopt);
}

} // namespace
