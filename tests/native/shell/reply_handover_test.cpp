// Handing reply bodies to a web process: kept bodies taken once by their own view and bounded in
// all, the sealed file they travel in and the web process's check of it, and the private
// directory the web-process extension is loaded from.
#include <algorithm>
#include <string_view>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "page_extension.hpp"
#include "shell/body_file.hpp"
#include "gtk_reply_bodies.hpp"
#include "sealed_file.hpp"

using namespace shell::core;
namespace fs = std::filesystem;

namespace {

// The result is the address of the caller's int, not a GObject. It serves as an identity to
// compare and must not reach a WebKit function; two views differ because their ints do.
WebKitWebView* fake_view(int& tag) { return reinterpret_cast<WebKitWebView*>(&tag); }

// Reads with pread from offset 0, so the descriptor's own position neither matters nor moves. An
// error ends the text early just like the end of the file, which a comparison with the expected
// bytes then shows.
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
    // One character too many: the whole name has to match. Neither refused attempt uses the body
    // up, as the next take still finds it.
    EXPECT_FALSE(bodies.take(name + "0", fake_view(a)));
    auto body = bodies.take(name, fake_view(a));
    ASSERT_TRUE(body);
    EXPECT_EQ(std::string(body->data, body->size), "[1]");
    EXPECT_EQ(body->content_type, "application/json");
    EXPECT_FALSE(bodies.take(name, fake_view(a)));  // read once

    // `other` was kept for this view and never taken, so its refusal below can come only from this
    // call.
    bodies.drop_view(fake_view(a));  // a closed window's bodies go with it
    EXPECT_FALSE(bodies.take(other, fake_view(a)));
}

TEST(ReplyBodies, UnreadBodiesHoldAtMostTheBoundTheOldestDroppedFirst) {
    int a = 0, b = 0;
    ReplyBodies bodies(10);
    const std::string first = bodies.put(shell::Body::of("1111", "text/plain"), fake_view(a));
    const std::string second = bodies.put(shell::Body::of("2222", "text/plain"), fake_view(b));
    EXPECT_EQ(bodies.bytes(), 8u);
    // 4 + 4 + 4 = 12 bytes would pass the bound of 10, so one body of 4 goes and 8 remain.
    const std::string third = bodies.put(shell::Body::of("3333", "text/plain"), fake_view(a));
    EXPECT_EQ(bodies.bytes(), 8u);
    EXPECT_FALSE(bodies.take(first, fake_view(a)));  // the oldest went, whichever view it was for
    ASSERT_TRUE(bodies.take(second, fake_view(b)));
    EXPECT_EQ(bodies.bytes(), 4u);

    // Taking frees its room: two more fit beside the third without dropping it.
    const std::string fourth = bodies.put(shell::Body::of("44", "text/plain"), fake_view(a));
    const std::string fifth = bodies.put(shell::Body::of("5555", "text/plain"), fake_view(a));
    // 4 + 2 + 4 = 10: exactly the bound is still allowed.
    EXPECT_EQ(bodies.bytes(), 10u);
    // A body larger than the bound is kept, alone.
    const std::string large = bodies.put(shell::Body::of(std::string(11, 'x'), "text/plain"), fake_view(a));
    // 11 is over the bound even with nothing beside it, so the three older bodies are dropped and
    // the count is that of the large one alone.
    EXPECT_EQ(bodies.bytes(), 11u);
    for (const std::string& gone : {third, fourth, fifth}) EXPECT_FALSE(bodies.take(gone, fake_view(a)));
    auto kept = bodies.take(large, fake_view(a));
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->data, kept->size), std::string(11, 'x'));
    EXPECT_EQ(bodies.bytes(), 0u);

    // drop_view has to give back the bytes of what it removes, as take does; otherwise the count
    // would stay at 3 and later bodies would be dropped too early.
    bodies.put(shell::Body::of("666", "text/plain"), fake_view(a));
    bodies.drop_view(fake_view(a));
    EXPECT_EQ(bodies.bytes(), 0u);
}

TEST(SealedCopy, HoldsTheBytesAndANulAndRefusesEveryChange) {
    std::string bytes;
    // The length, 196625, is no multiple of the page size, and the pattern contains zero bytes, so
    // a copy that stopped at the first NUL would be found out.
    for (int i = 0; i < 3 * 65536 + 17; ++i) bytes.push_back(static_cast<char>(i * 7));
    for (const std::string& data : {bytes, std::string()}) {
        auto copy = sealed_copy(data.data(), data.size());
        ASSERT_TRUE(copy) << copy.error().message;
        UniqueFd fd = std::move(copy).value();
        // The file is one byte longer than the data. Empty data therefore still gives a file of
        // one byte, the NUL.
        EXPECT_EQ(read_all(fd.get()), data + '\0');
        const int seals = fcntl(fd.get(), F_GET_SEALS);
        for (int seal : {F_SEAL_WRITE, F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_SEAL}) EXPECT_TRUE(seals & seal) << seal;
        EXPECT_EQ(pwrite(fd.get(), "x", 1, 0), -1);
        // 1 MiB is more than either file holds, so this tries to grow it; the shrink seal is
        // checked only by its flag above.
        EXPECT_NE(ftruncate(fd.get(), 1 << 20), 0);
        // A shared writable mapping would be a way round pwrite; the write seal makes the kernel
        // refuse it as well.
        EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0), MAP_FAILED);
        EXPECT_TRUE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
    }
}

TEST(BodyFile, HoldsTheBytesWrittenAsTheyCameSealedFromItsFileSizeOn) {
    // Large enough that an append-only run starts below kFileFrom and passes it on the way, with
    // an odd tail after the last full multiple.
    const std::size_t big = 3 * shell::BodyFile::kFileFrom + 4097;
    std::string bytes(big, '\0');
    for (std::size_t i = 0; i < big; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    struct Case {
        // `size` bytes are written in pieces of at most `chunk`; `reserved` is the room asked for
        // beforehand, where 0 means reserve is not called.
        std::size_t size, reserved, chunk;
    };
    // Grown as it arrives (across the file size), room made at once, too little or too much room.
    for (const Case& c : {Case{big, 0, 16384}, Case{big, big, 16384}, Case{big, 1 << 21, 1000}, Case{big, big * 2, big},
                          Case{shell::BodyFile::kFileFrom, 0, 4096}, Case{100, 1 << 22, 7}, Case{0, 0, 1}}) {
        shell::BodyFile file;
        if (c.reserved) {
            ASSERT_TRUE(file.reserve(c.reserved));
        }
        for (std::size_t at = 0; at < c.size; at += c.chunk) {
            // The last piece may be shorter: 100 bytes in chunks of 7 make 14 full appends and one
            // of 2. A size of 0 makes no append at all, and seal must still give a body.
            ASSERT_TRUE(file.append(bytes.data() + at, std::min(c.chunk, c.size - at)));
        }
        auto body = file.seal("application/octet-stream");
        ASSERT_TRUE(body) << body.error().message;
        // Sealing hands the contents over to the body and leaves the BodyFile empty.
        EXPECT_EQ(file.size(), 0u);
        ASSERT_EQ(body->size, c.size);
        EXPECT_EQ(std::string_view(body->data, body->size), std::string_view(bytes.data(), c.size));
        EXPECT_EQ(body->content_type, "application/octet-stream");
        // A file of its own only from kFileFrom on (where it is large enough to be worth one).
        ASSERT_EQ(body->sealed_fd >= 0, c.size >= shell::BodyFile::kFileFrom || c.reserved >= shell::BodyFile::kFileFrom) << c.size;
        if (body->sealed_fd < 0) continue;
        EXPECT_TRUE(is_sealed(body->sealed_fd));
        // The NUL after the data is in the file but not in body->size, so a reader must take the
        // length from the body and not from the file.
        EXPECT_EQ(read_all(body->sealed_fd), bytes.substr(0, c.size) + '\0');
        EXPECT_TRUE(fcntl(body->sealed_fd, F_GETFD) & FD_CLOEXEC);
    }
}

TEST(SealedCopy, TheWebProcessTakesOnlyAFileSealedAgainstEveryChange) {
    auto copy = sealed_copy("[1]", 3);
    ASSERT_TRUE(copy) << copy.error().message;
    UniqueFd sealed = std::move(copy).value();
    UniqueFd open_memfd(memfd_create("test-unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    UniqueFd part_sealed(memfd_create("test-part", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // Lacks the grow seal and the seal on sealing itself, so its size could still change and more
    // seals could be added; a check for the write seal alone would let it through.
    ASSERT_EQ(fcntl(part_sealed.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK), 0);
    UniqueFd no_sealing(memfd_create("test-no-sealing", MFD_CLOEXEC));  // F_SEAL_SEAL from the start
    char file_name[] = "/tmp/tabulexa-seals-XXXXXX";
    UniqueFd plain_file(mkstemp(file_name));  // F_GET_SEALS fails on it
    // Only the name goes; the open descriptor keeps the file usable for the checks below.
    unlink(file_name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    UniqueFd read_end(ends[0]), write_end(ends[1]);
    ASSERT_EQ(fcntl(plain_file.get(), F_GET_SEALS), -1);
    const std::pair<const char*, int> cases[] = {
        {"sealed copy", sealed.get()},     {"memfd without seals", open_memfd.get()},
        {"some seals", part_sealed.get()}, {"memfd that cannot be sealed", no_sealing.get()},
        {"a file on disk", plain_file.get()}, {"a pipe", read_end.get()}, {"no descriptor", -1},
    };
    // The expected value is true just for the sealed copy's own descriptor: open descriptors have
    // distinct numbers, and -1 equals none of them.
    for (const auto& [what, fd] : cases) EXPECT_EQ(is_sealed(fd), fd == sealed.get()) << what;
}

TEST(PageExtensionDir, OnlyUnderADirectoryNoOtherUserCanChange) {
    const fs::path base = fs::temp_directory_path() / ("tabulexa-ext-parents-" + std::to_string(getpid()));
    fs::create_directories(base);
    struct Case {
        const char* name;
        mode_t mode;
        bool other_owner;
        bool loads;
    };
    // Write access to a directory lets others rename or replace entries in it. The sticky bit
    // limits that to an entry's owner, the directory's owner and root, which is why 01777 is
    // accepted and 0777 is not.
    const Case cases[] = {
        {"private", 0700, false, true},
        {"sticky, writable by all", 01777, false, true},
        {"writable by all", 0777, false, false},
        {"writable by the group", 0770, false, false},
        {"another user's", 0700, true, false},
    };
    for (const Case& c : cases) {
        if (c.other_owner && geteuid() != 0) continue;  // only root can give a directory away
        const fs::path parent = base / c.name;
        fs::create_directory(parent);
        // create_directory is subject to the umask, which could clear the very group and other
        // bits under test; chmod sets the mode exactly.
        ASSERT_EQ(chmod(parent.c_str(), c.mode), 0);
        if (c.other_owner) {
            // This runs as root only, so any id other than 0 makes the directory another user's.
            ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
        }
        // The literal is split because E is a hexadecimal digit: written in one piece, the escape
        // would read on past 7f.
        auto extension = PageExtensionDir::create("\x7f" "ELF", parent.string());
        EXPECT_EQ(extension.ok(), c.loads) << c.name << ": " << (extension ? "" : extension.error().message);
        if (!c.loads) {
            // The message has to name the refused directory, so that a user can tell which one to
            // correct.
            EXPECT_NE(extension.error().message.find(parent.string()), std::string::npos) << extension.error().message;
            EXPECT_TRUE(fs::is_empty(parent)) << c.name;  // nothing written there
        }
    }
    fs::remove_all(base);
}

TEST(PageExtensionDir, DirectoriesOfRunsThatEndedAreRemovedAtStart) {
    const fs::path parent = fs::temp_directory_path() / ("tabulexa-ext-left-" + std::to_string(getpid()));
    fs::create_directories(parent);
    // The child exits at once and waitpid reaps it, which gives a process id that was real and no
    // longer belongs to a running process.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string gone = "tabulexa-web-" + std::to_string(ended) + "-";
    const fs::path elsewhere = parent / "elsewhere";
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere / PageExtensionDir::kFileName) << "kept";
    for (const std::string& name : {gone + "a1b2c3", gone + "d4e5f6"}) {
        fs::create_directory(parent / name);
        std::ofstream(parent / name / PageExtensionDir::kFileName) << "left";
    }
    // Its name fits the pattern of a left-over directory, but it points at `elsewhere`; removal
    // that followed it would delete the file kept there.
    fs::create_directory_symlink(elsewhere, parent / (gone + "linked"));
    // One name for each reason to stay: a process that is running (1), this process, no process id
    // where one belongs, and an unrelated name.
    const std::vector<std::string> kept = {"tabulexa-web-1-a1b2c3", "tabulexa-web-" + std::to_string(getpid()) + "-a1b2c3",
                                           "tabulexa-web-x1b2c3", "other"};
    for (const std::string& name : kept) fs::create_directory(parent / name);
    {
        auto current = PageExtensionDir::create("x", parent.string());  // this run's own stays
        ASSERT_TRUE(current) << current.error().message;
        remove_left_over(parent.string());
        EXPECT_TRUE(fs::exists(current->path()));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(parent)) names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no particular order, so both lists are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    // The directory made by `current` is not listed: it went when `current` left its scope above.
    std::vector<std::string> expected = kept;
    expected.push_back("elsewhere");
    expected.push_back(gone + "linked");  // a link is no directory of ours: left, and not followed
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(fs::exists(elsewhere / PageExtensionDir::kFileName));
    fs::remove_all(parent);
}

TEST(PageExtensionDir, PrivateDirectoryHoldingOnlyTheFileAndGoneAfterwards) {
    const fs::path parent = fs::temp_directory_path() / ("tabulexa-ext-test-" + std::to_string(getpid()));
    fs::create_directories(parent);
    std::string dir;
    {
        auto extension = PageExtensionDir::create("\x7f" "ELF and the rest", parent.string());
        ASSERT_TRUE(extension) << extension.error().message;
        // Copied out, because the path is checked again after `extension` has been destroyed.
        dir = extension->path();
        EXPECT_EQ(fs::path(dir).parent_path(), parent);
        struct stat st {};
        // lstat describes the entry itself, so a symbolic link to a directory would fail the next
        // check instead of passing as its target.
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{PageExtensionDir::kFileName});
        const fs::path file = fs::path(dir) / PageExtensionDir::kFileName;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        // The owner may read and execute the file, and nobody has write permission.
        EXPECT_EQ(st.st_mode & 0777, 0500u);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x7f" "ELF and the rest");
    }
    // Leaving the scope destroyed `extension`, and that removes both the file and its directory.
    EXPECT_FALSE(fs::exists(dir));

    // Parents are not created on demand: with `missing` absent the call fails, and its message
    // carries the path.
    auto nowhere = PageExtensionDir::create("x", (parent / "missing" / "deeper").string());
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().message.find("missing"), std::string::npos);
    // An empty image is refused too. The check below shows that neither failure left anything in
    // `parent`.
    EXPECT_FALSE(PageExtensionDir::create("", parent.string()));
    EXPECT_TRUE(fs::is_empty(parent));
    fs::remove_all(parent);
}

TEST(PageExtensionDir, TheProgramCarriesALoadableModule) {
    const std::string_view image = page_extension_image();
    ASSERT_GT(image.size(), 4u);
    // Compares only the four bytes that open an ELF file; the module is not loaded here.
    EXPECT_EQ(image.substr(0, 4), std::string_view("\x7f" "ELF", 4));
}
