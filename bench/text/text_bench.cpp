// Throughput of the digests (64 MiB fed in 1 MiB pieces) and of base64 both ways (16 MiB),
// each beside a plain loop over the same bytes in the same run: a byte-wise checksum whose
// rate is the yardstick the figures are read against (targets: MD5 400 MB/s, SHA-1 300 MB/s,
// base64 300 MB/s each way on one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace {

using namespace mervato;

constexpr size_t kDigestBytes = size_t{64} << 20;
constexpr size_t kPiece = size_t{1} << 20;
constexpr int32_t kBase64Bytes = 16 << 20;

const std::vector<uint8_t>& data(size_t n) {
    static std::vector<uint8_t> bytes;
    if (bytes.size() < n) {
        bytes.resize(n);
        uint32_t seed = 1;
        for (uint8_t& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
    }
    return bytes;
}

// The yardstick: a rotate-and-add checksum, one byte at a time, that the compiler cannot fold.
void BM_PlainChecksumLoop(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = data(kDigestBytes);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t k = 0; k < kDigestBytes; ++k)
            sum = ((sum << 1) | (sum >> 31)) + bytes[k];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDigestBytes));
}
BENCHMARK(BM_PlainChecksumLoop)->Unit(benchmark::kMillisecond);

void BM_Md5(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = data(kDigestBytes);
    for (auto _ : state) {
        Md5Context c = md5_start();
        for (size_t at = 0; at < kDigestBytes; at += kPiece)
            update_md5(&c, bytes.data() + at, kPiece);
        finish_md5(&c);
        benchmark::DoNotOptimize(c.A);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDigestBytes));
}
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);

void BM_Sha1(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = data(kDigestBytes);
    for (auto _ : state) {
        Sha1Context c = sha1_start();
        for (size_t at = 0; at < kDigestBytes; at += kPiece)
            update_sha1(&c, bytes.data() + at, kPiece);
        finish_sha1(&c);
        benchmark::DoNotOptimize(c.H[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDigestBytes));
}
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);

void BM_Base64Encode(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = data(kBase64Bytes);
    std::vector<char> text(static_cast<size_t>(kBase64Bytes) * 2);
    for (auto _ : state) {
        int32_t n = 0;
        benchmark::DoNotOptimize(base64_encode(bytes.data(), kBase64Bytes, text.data(),
                                               static_cast<int32_t>(text.size()), &n));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBase64Bytes);
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

// Rate in decoded bytes, over text with its line ends.
void BM_Base64Decode(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = data(kBase64Bytes);
    std::vector<char> text(static_cast<size_t>(kBase64Bytes) * 2);
    int32_t length = 0;
    base64_encode(bytes.data(), kBase64Bytes, text.data(), static_cast<int32_t>(text.size()),
                  &length);
    std::vector<uint8_t> out(static_cast<size_t>(kBase64Bytes) + 8);
    for (auto _ : state) {
        int32_t n = 0;
        benchmark::DoNotOptimize(
            base64_decode(text.data(), length, out.data(), static_cast<int32_t>(out.size()), &n));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBase64Bytes);
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

}  // namespace
