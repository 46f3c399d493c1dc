// The run-time library pieces the program leans on: the Exception base of every failure, the
// assertion that stays active in release builds, and the byte streams that carry data in and
// out of block-wise work such as the key object's encryption.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

// Root of every failure the program raises; Message is the text the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// A failed assertion: Message reads "<message> (<file>, line <line>)".
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(const std::string& message, const std::string& file, int line);
};

// Raises EAssertionFailed when condition is false. The file and line are passed by the caller
// so that each check names the module and line it stands for; never compiled out.
void Assert(bool condition, const std::string& message, const char* file, int line);

// A stream operation that cannot be carried out, such as a seek before the start.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A sequence of bytes with a current position. Read and Write move the position by the bytes
// they transfer and return that count; a negative count transfers nothing.
class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position and returns it; a position before the start raises EStreamError, one
    // past the end is allowed (reads there give nothing, a write fills the gap with zeros).
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size() = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
};

// A stream over bytes held in memory; Bytes() shows all of them, whatever the position.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : fBytes(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(fBytes.size()); }

    // Cuts or extends (with zeros) the content; the position stays unless it would pass the end.
    void SetSize(std::int64_t size);
    void Clear();
    const std::vector<std::uint8_t>& Bytes() const { return fBytes; }

private:
    std::vector<std::uint8_t> fBytes;
    std::int64_t fPosition = 0;
};

// A memory stream whose content is a byte string, one byte a character.
class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(const std::string& text)
        : TMemoryStream(std::vector<std::uint8_t>(text.begin(), text.end())) {}

    std::string DataString() const { return std::string(Bytes().begin(), Bytes().end()); }
};
