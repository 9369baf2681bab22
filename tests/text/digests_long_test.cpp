// A message longer than 2^32 bytes: the byte count and the bit length written by the finish
// must not wrap at 32 bits. Takes seconds; labelled "long" (the sanitizer pass leaves it out).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace mervato {
namespace {

TEST(DigestsLong, FourGibibytesAndOneByte) {
    const std::vector<uint8_t> piece(size_t{1} << 20, 'a');
    Md5Context m = md5_start();
    Sha1Context s = sha1_start();
    for (int k = 0; k < 4096; ++k) {
        update_md5(&m, piece.data(), piece.size());
        update_sha1(&s, piece.data(), piece.size());
    }
    update_md5(&m, piece.data(), 1);
    update_sha1(&s, piece.data(), 1);
    finish_md5(&m);
    finish_sha1(&s);
    std::string md5(kMd5HexChars, '?'), sha1(kSha1HexChars, '?');
    format_md5_hex(&m, md5.data());
    format_sha1_hex(&s, sha1.data());
    EXPECT_EQ(md5, "653f43470458e7c99bc79e8732c5a623");
    EXPECT_EQ(sha1, "8ce34bad514765b33e0e7efdd09b41dd885449a3");
}

}  // namespace
}  // namespace mervato
