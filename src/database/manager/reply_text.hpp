// The query reply: UTF-8 text in one heap block grown in place (realloc), handed on without a copy.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "lib/odbc/utf16.hpp"

namespace db {

class ReplyText {
public:
    ReplyText() = default;
    explicit ReplyText(std::string_view text) { append(text); }
    ReplyText(ReplyText&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ReplyText& operator=(ReplyText&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ReplyText(const ReplyText&) = delete;
    ReplyText& operator=(const ReplyText&) = delete;
    ~ReplyText() { std::free(data_); }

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

    // Gives up the block (free() it); its first size() bytes are the text.
    char* release() {
        size_ = capacity_ = 0;
        return std::exchange(data_, nullptr);
    }

    friend bool operator==(const ReplyText& a, std::string_view b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& os, const ReplyText& t) { return os << t.view(); }

private:
    // Large blocks are remapped by realloc rather than copied, and pages never written stay
    // unused, so the reply costs about its own size.
    void reserve_more(std::size_t extra) {
        if (capacity_ - size_ >= extra) return;
        std::size_t want = capacity_ < 4096 ? 4096 : capacity_ * 2;
        if (want < size_ + extra) want = size_ + extra;
        void* grown = std::realloc(data_, want);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = want;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace db
