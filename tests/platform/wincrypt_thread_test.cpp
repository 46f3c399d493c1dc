#include "platform/wincrypt.h"

#include "tests/support/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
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
