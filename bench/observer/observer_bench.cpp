// What reporting calls costs when nobody watches: HashString and RSA encryption through the
// program's wrappers, each beside the same wrapper code built to call the provider directly
// (DirectWrappers.h), in the same run; then the cheapest call alone, and the same work watched by
// an observer that keeps nothing, for scale.
#include "bench/observer/DirectWrappers.h"
#include "cryptoapi/CryptoHash.h"
#include "cryptoapi/CryptoKey.h"
#include "platform/observer.h"
#include "platform/wincrypt.h"
#include "platform/wincryptInternal.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

const TCryptoProvider& Provider() {
    static const TCryptoProvider provider(cptRSAFull, {cpfVerifyContext, cpfMachineKeySet});
    return provider;
}

std::string Text(std::int64_t length) {
    std::string text;
    for (std::int64_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

class TNullObserver : public platform::ICallObserver {
public:
    void OnCall(const platform::TCallRecord& record) noexcept override {
        benchmark::DoNotOptimize(record.sequence);
    }
};

// ---- HashString: a hash object made, one text hashed, the object destroyed ----

void BM_HashString_Program(benchmark::State& state) {
    const std::string text = Text(state.range(0));
    for (auto _ : state) {
        TCryptoHash hash(Provider(), chtMD5);
        benchmark::DoNotOptimize(hash.HashString(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_HashString_Direct(benchmark::State& state) {
    const std::string text = Text(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(direct::HashString(Provider(), chtMD5, text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_HashString_Watched(benchmark::State& state) {
    const std::string text = Text(state.range(0));
    TNullObserver observer;
    platform::SetCallObserver(&observer);
    for (auto _ : state) {
        TCryptoHash hash(Provider(), chtMD5);
        benchmark::DoNotOptimize(hash.HashString(text));
    }
    platform::SetCallObserver(nullptr);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 64 bytes, the sample text's size on the Hash page (about 700), and 1 MiB.
BENCHMARK(BM_HashString_Program)->Arg(64)->Arg(700)->Arg(1 << 20);
BENCHMARK(BM_HashString_Direct)->Arg(64)->Arg(700)->Arg(1 << 20);
BENCHMARK(BM_HashString_Watched)->Arg(64)->Arg(700)->Arg(1 << 20);

// ---- RSA: EncryptString of one 64-byte chunk (two CryptEncrypt calls) ----

struct TKeys {
    TKeys() : program(Provider(), cktKeyExchange) {
        program.GenerateKey();
        direct = std::make_unique<direct::TPublicKey>(Provider(), program.ExportPublicKey());
        program.ImportKey(program.ExportPublicKey()); // both hold the same public key
    }
    TCryptoKey program;
    std::unique_ptr<direct::TPublicKey> direct;
};

TKeys& Keys() {
    static TKeys keys;
    return keys;
}

const std::string kPlain(64, 'p');

void BM_EncryptString_Program(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Keys().program.EncryptString(kPlain));
}
BENCHMARK(BM_EncryptString_Program);

void BM_EncryptString_Direct(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Keys().direct->EncryptString(kPlain));
}
BENCHMARK(BM_EncryptString_Direct);

void BM_EncryptString_Watched(benchmark::State& state) {
    TNullObserver observer;
    platform::SetCallObserver(&observer);
    for (auto _ : state)
        benchmark::DoNotOptimize(Keys().program.EncryptString(kPlain));
    platform::SetCallObserver(nullptr);
}
BENCHMARK(BM_EncryptString_Watched);

// ---- The cheapest call, where the check weighs most ----

HCRYPTHASH Hash() {
    static const HCRYPTHASH hash = [] {
        HCRYPTHASH h = 0;
        CryptCreateHash(Provider().Handle(), CALG_MD5, 0, 0, &h);
        return h;
    }();
    return hash;
}

void BM_GetHashSize_Program(benchmark::State& state) {
    BYTE size[4];
    for (auto _ : state) {
        DWORD length = sizeof size;
        benchmark::DoNotOptimize(CryptGetHashParam(Hash(), HP_HASHSIZE, size, &length, 0));
    }
}
BENCHMARK(BM_GetHashSize_Program);

void BM_GetHashSize_Direct(benchmark::State& state) {
    BYTE size[4];
    for (auto _ : state) {
        DWORD length = sizeof size;
        benchmark::DoNotOptimize(
            platform::wincrypt::CryptGetHashParam(Hash(), HP_HASHSIZE, size, &length, 0));
    }
}
BENCHMARK(BM_GetHashSize_Direct);

} // namespace
