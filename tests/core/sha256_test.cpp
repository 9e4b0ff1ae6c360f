#include "core/accounts/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

std::array<std::uint8_t, 32> openssl_sha256(const std::string& bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr),
              1);
    EXPECT_EQ(size, 32u);
    return digest;
}

}  // namespace

// Every length around the one- and two-block padding, bytes of every value, and a long input
// against OpenSSL's digest.
TEST(Sha256Test, SameAsOpenSsl) {
    std::string bytes;
    for (int length = 0; length <= 260; ++length) {
        EXPECT_EQ(sha256(bytes), openssl_sha256(bytes)) << length;
        bytes.push_back(static_cast<char>(length * 37 + 11));
    }
    const std::string long_text(3'000'017, 'x');
    EXPECT_EQ(sha256(long_text), openssl_sha256(long_text));
    EXPECT_EQ(sha256("パスワード"), openssl_sha256("パスワード"));
}
