// Watches the key object's CryptoAPI calls through the platform's call observer: records each
// call (name, length handed in, Final), and can have the system refuse CryptDestroyKey.
#pragma once

#include "cryptoapi/CryptoKey.h"
#include "platform/observer.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The call observer and its failure hooks see the system's calls on Windows as they see the
// stand-in's: the platform's recording entry points stand before both.
#define SKIP_WITHOUT_CALL_OBSERVER() static_cast<void>(0)

struct KeyCall {
    std::string name;
    DWORD length = 0;
    BOOL final = FALSE;
    bool operator==(const KeyCall&) const = default;
};

class KeyCallRecorder : public platform::ICallObserver {
public:
    KeyCallRecorder() {
        calls.clear();
        platform::SetCallObserver(this);
    }
    ~KeyCallRecorder() override { platform::SetCallObserver(nullptr); }
    KeyCallRecorder(const KeyCallRecorder&) = delete;
    KeyCallRecorder& operator=(const KeyCallRecorder&) = delete;

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const KeyCall& call : calls)
            names.push_back(call.name);
        return names;
    }

    // From here on, while the recorder lives, CryptDestroyKey fails with this code.
    void RefuseDestroy(DWORD code) {
        refusal = std::make_unique<platform::test::TFailCalls>("CryptDestroyKey", code);
    }

    void OnCall(const platform::TCallRecord& record) noexcept override {
        // The key calls, by the short names the tests use.
        static constexpr std::array<std::pair<std::string_view, const char*>, 6> kNames{{
            {"CryptGenKey", "GenKey"},
            {"CryptDestroyKey", "DestroyKey"},
            {"CryptExportKey", "ExportKey"},
            {"CryptImportKey", "ImportKey"},
            {"CryptEncrypt", "Encrypt"},
            {"CryptDecrypt", "Decrypt"},
        }};
        for (const auto& [function, name] : kNames) {
            if (record.function != function)
                continue;
            KeyCall call{name};
            if (record.lengthIn)
                call.length = *record.lengthIn;
            else if (record.function == "CryptImportKey")
                call.length = static_cast<DWORD>(record.dataIn.length);
            for (const auto& argument : record.arguments)
                if (argument.name == "Final")
                    call.final = argument.value == "TRUE" ? TRUE : FALSE;
            std::lock_guard guard(lock);
            calls.push_back(call);
        }
    }

    static inline std::vector<KeyCall> calls;

private:
    std::mutex lock;
    std::unique_ptr<platform::test::TFailCalls> refusal;
};
