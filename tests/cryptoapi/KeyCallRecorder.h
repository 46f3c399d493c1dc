// Test seam over the key object's CryptoAPI calls: records each call (name, length handed in,
// Final) and forwards it to the system, unless told to refuse CryptDestroyKey.
#pragma once

#include "cryptoapi/CryptoKey.h"

#include <string>
#include <vector>

struct KeyCall {
    std::string name;
    DWORD length = 0;
    BOOL final = FALSE;
    bool operator==(const KeyCall&) const = default;
};

class KeyCallRecorder {
public:
    KeyCallRecorder() {
        saved = CryptoKeyCalls;
        calls.clear();
        refuseDestroy = 0;
        CryptoKeyCalls = {&GenKey, &DestroyKey, &ExportKey, &ImportKey, &Encrypt, &Decrypt};
    }
    ~KeyCallRecorder() { CryptoKeyCalls = saved; }
    KeyCallRecorder(const KeyCallRecorder&) = delete;
    KeyCallRecorder& operator=(const KeyCallRecorder&) = delete;

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const KeyCall& call : calls)
            names.push_back(call.name);
        return names;
    }

    static inline std::vector<KeyCall> calls;
    // When not 0, CryptDestroyKey fails with this code.
    static inline DWORD refuseDestroy = 0;

private:
    static inline TCryptoKeyCalls saved{};

    static BOOL GenKey(HCRYPTPROV prov, ALG_ID alg, DWORD flags, HCRYPTKEY* key) {
        calls.push_back({"GenKey"});
        return saved.GenKey(prov, alg, flags, key);
    }
    static BOOL DestroyKey(HCRYPTKEY key) {
        calls.push_back({"DestroyKey"});
        if (refuseDestroy != 0) {
            SetLastError(refuseDestroy);
            return FALSE;
        }
        return saved.DestroyKey(key);
    }
    static BOOL ExportKey(HCRYPTKEY key, HCRYPTKEY exp, DWORD type, DWORD flags, BYTE* data,
                          DWORD* length) {
        calls.push_back({"ExportKey", *length});
        return saved.ExportKey(key, exp, type, flags, data, length);
    }
    static BOOL ImportKey(HCRYPTPROV prov, const BYTE* data, DWORD length, HCRYPTKEY pub,
                          DWORD flags, HCRYPTKEY* key) {
        calls.push_back({"ImportKey", length});
        return saved.ImportKey(prov, data, length, pub, flags, key);
    }
    static BOOL Encrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                        DWORD* length, DWORD size) {
        calls.push_back({"Encrypt", *length, final});
        return saved.Encrypt(key, hash, final, flags, data, length, size);
    }
    static BOOL Decrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                        DWORD* length) {
        calls.push_back({"Decrypt", *length, final});
        return saved.Decrypt(key, hash, final, flags, data, length);
    }
};
