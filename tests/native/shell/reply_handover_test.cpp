// Handing reply bodies to a web process: kept bodies taken once by their own view, the sealed
// file they travel in, and the private directory the web-process extension is loaded from.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "page_extension.hpp"
#include "reply_bodies.hpp"
#include "sealed_file.hpp"

using namespace shell::core;
namespace fs = std::filesystem;

namespace {

WebKitWebView* fake_view(int& tag) { return reinterpret_cast<WebKitWebView*>(&tag); }

std::string read_all(int fd) {
    std::string out;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, at);
        if (n <= 0) return out;
        out.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

}  // namespace

TEST(ReplyBodies, TakenOnceAndOnlyByTheViewItWasKeptFor) {
    int a = 0, b = 0;
    ReplyBodies bodies;
    const std::string name = bodies.put(shell::Body::of("[1]", "application/json"), fake_view(a));
    const std::string other = bodies.put(shell::Body::of("[2]", "application/json"), fake_view(a));
    EXPECT_NE(name, other);
    EXPECT_GE(name.size(), 32u);

    EXPECT_FALSE(bodies.take(name, fake_view(b)));  // another view's page
    EXPECT_FALSE(bodies.take(name + "0", fake_view(a)));
    auto body = bodies.take(name, fake_view(a));
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->data, body->size), "[1]");
    EXPECT_EQ(body->content_type, "application/json");
    EXPECT_FALSE(bodies.take(name, fake_view(a)));  // read once

    bodies.drop_view(fake_view(a));  // a closed window's bodies go with it
    EXPECT_FALSE(bodies.take(other, fake_view(a)));
}

TEST(SealedCopy, HoldsTheBytesAndANulAndRefusesEveryChange) {
    std::string bytes;
    for (int i = 0; i < 3 * 65536 + 17; ++i) bytes.push_back(static_cast<char>(i * 7));
    for (const std::string& data : {bytes, std::string()}) {
        std::string error;
        UniqueFd fd = sealed_copy(data.data(), data.size(), &error);
        ASSERT_TRUE(fd) << error;
        EXPECT_EQ(read_all(fd.get()), data + '\0');
        const int seals = fcntl(fd.get(), F_GET_SEALS);
        for (int seal : {F_SEAL_WRITE, F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_SEAL}) EXPECT_TRUE(seals & seal) << seal;
        EXPECT_EQ(pwrite(fd.get(), "x", 1, 0), -1);
        EXPECT_NE(ftruncate(fd.get(), 1 << 20), 0);
        EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0), MAP_FAILED);
        EXPECT_TRUE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
    }
}

TEST(PageExtensionDir, PrivateDirectoryHoldingOnlyTheFileAndGoneAfterwards) {
    const fs::path parent = fs::temp_directory_path() / ("tabulexa-ext-test-" + std::to_string(getpid()));
    fs::create_directories(parent);
    std::string dir;
    {
        PageExtensionDir extension("\x7f" "ELF and the rest", parent.string());
        ASSERT_FALSE(extension.path().empty()) << extension.error();
        dir = extension.path();
        EXPECT_EQ(fs::path(dir).parent_path(), parent);
        struct stat st {};
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{PageExtensionDir::kFileName});
        const fs::path file = fs::path(dir) / PageExtensionDir::kFileName;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0500u);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x7f" "ELF and the rest");
    }
    EXPECT_FALSE(fs::exists(dir));

    PageExtensionDir nowhere("x", (parent / "missing" / "deeper").string());
    EXPECT_TRUE(nowhere.path().empty());
    EXPECT_NE(nowhere.error().find("missing"), std::string::npos);
    PageExtensionDir nothing("", parent.string());
    EXPECT_TRUE(nothing.path().empty());
    EXPECT_TRUE(fs::is_empty(parent));
    fs::remove_all(parent);
}

TEST(PageExtensionDir, TheProgramCarriesALoadableModule) {
    const std::string_view image = page_extension_image();
    ASSERT_GT(image.size(), 4u);
    EXPECT_EQ(image.substr(0, 4), std::string_view("\x7f" "ELF", 4));
}
