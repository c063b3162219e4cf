// The query reply: UTF-8 text in one block grown in place, handed on without a copy.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/odbc/utf16.hpp"

namespace tabulexa::db {

class ReplyText {
public:
    // Small replies live in a malloc'd block; past this size the block is a mapping of its own.
    static constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

    ReplyText() = default;
    explicit ReplyText(std::string_view text) { append(text); }
    ReplyText(ReplyText&& other) noexcept;
    ReplyText& operator=(ReplyText&& other) noexcept;
    ReplyText(const ReplyText&) = delete;
    ReplyText& operator=(const ReplyText&) = delete;
    ~ReplyText();

    void append(std::string_view text) {
        reserve_more(text.size());
        if (!text.empty()) std::memcpy(data_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    void append_utf16(std::u16string_view text) {
        reserve_more(text.size() * odbc::kMaxUtf8PerUnit);
        size_ += odbc::encode_utf8(data_ + size_, text);
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_ ? data_ : "", size_}; }
    std::string str() const { return std::string(view()); }

    // The text given up: `data` stays valid as long as some copy of `owner` lives.
    struct Released {
        const char* data = nullptr;
        std::size_t size = 0;
        std::shared_ptr<const void> owner;
    };
    Released release();

    friend bool operator==(const ReplyText& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& os, const ReplyText& t) { return os << t.view(); }

private:
    void reserve_more(std::size_t extra) {
        if (capacity_ - size_ < extra) grow(size_ + extra);
    }
    void grow(std::size_t needed);
    void free_block() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

}  // namespace tabulexa::db
