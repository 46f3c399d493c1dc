#include "platform/wincrypt.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

// Many threads making, using and destroying handles at once: every handle is distinct while
// alive, every call sees its own object, and each thread's last error is its own.
TEST(WincryptThreads, HandleTablesServeConcurrentCallers) {
    constexpr int kThreads = 8;
    constexpr int kHashes = 100;
    std::vector<std::vector<HCRYPTHASH>> handles(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &handles, &failures] {
            HCRYPTPROV prov = 0;
            if (!CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
                ++failures[t];
            const BYTE abc[] = {'a', 'b', 'c'};
            for (int i = 0; i < kHashes; ++i) {
                HCRYPTHASH h = 0;
                if (!CryptCreateHash(prov, CALG_MD5, 0, 0, &h) || !CryptHashData(h, abc, 3, 0)) {
                    ++failures[t];
                    continue;
                }
                handles[t].push_back(h);
                SetLastError(static_cast<DWORD>(t));
                if (CryptDestroyHash(0) || GetLastError() != ERROR_INVALID_PARAMETER)
                    ++failures[t];
            }
            for (HCRYPTHASH h : handles[t]) {
                BYTE digest[16];
                DWORD length = sizeof digest;
                if (!CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0) ||
                    testsupport::ToHex(digest, length) != "900150983CD24FB0D6963F7D28E17F72")
                    ++failures[t];
            }
            // Handles of the other threads are still alive here, so all are distinct.
            CryptReleaseContext(prov, 0);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<HCRYPTHASH> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        distinct.insert(handles[t].begin(), handles[t].end());
        for (HCRYPTHASH h : handles[t])
            EXPECT_TRUE(CryptDestroyHash(h));
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kHashes));
}

namespace {

std::vector<BYTE> ExportedBlob(HCRYPTKEY key) {
    std::vector<BYTE> blob(256);
    DWORD length = static_cast<DWORD>(blob.size());
    EXPECT_TRUE(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &length));
    blob.resize(length);
    return blob;
}

// A key pair that encrypts and decrypts a block: a whole, working key.
void ExpectWorkingPair(HCRYPTKEY key) {
    BYTE buffer[128] = {'k', 'e', 'y'};
    DWORD length = 3;
    ASSERT_TRUE(CryptEncrypt(key, 0, FALSE, 0, buffer, &length, sizeof buffer));
    ASSERT_EQ(length, 128u);
    ASSERT_TRUE(CryptDecrypt(key, 0, FALSE, 0, buffer, &length));
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + length), (std::vector<BYTE>{'k', 'e', 'y'}));
}

} // namespace

// The key pair begun at start-up is the first key exchange pair, whichever thread asks for it;
// the pairs after it are made on demand. Each is fresh and whole.
TEST(WincryptThreads, PrestartedKeyPairServesTheFirstKeyExchangePair) {
    CryptPrestartKeyGeneration();
    CryptPrestartKeyGeneration(); // a second call changes nothing
    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    // The usual checks come first and do not use up the pair.
    HCRYPTKEY key = 0;
    EXPECT_FALSE(CryptGenKey(prov, AT_KEYEXCHANGE, CRYPT_EXPORTABLE, &key));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
    EXPECT_FALSE(CryptGenKey(0, AT_KEYEXCHANGE, 0, &key));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    std::vector<HCRYPTKEY> keys(3);
    std::vector<std::thread> threads;
    for (HCRYPTKEY& k : keys)
        threads.emplace_back([prov, &k] { EXPECT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, 0, &k)); });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> blobs; // bytes as text: g++ 12 at -O3 warns falsely on comparing vectors
    for (HCRYPTKEY k : keys) {
        const std::vector<BYTE> blob = ExportedBlob(k);
        EXPECT_EQ(blob.size(), 148u);
        blobs.insert(std::string(blob.begin(), blob.end()));
        ExpectWorkingPair(k);
        EXPECT_TRUE(CryptDestroyKey(k));
    }
    EXPECT_EQ(blobs.size(), keys.size());
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

// Ending the program while the pair is still being made neither waits for it nor leaks it (the
// leak checker of a sanitizer build runs at the child's exit and fails it).
TEST(WincryptThreadsDeathTest, ExitWithAPendingPrestartEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CryptPrestartKeyGeneration();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // And when it was finished but never taken.
    EXPECT_EXIT(
        {
            CryptPrestartKeyGeneration();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
