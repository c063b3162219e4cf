// Serving the application's origin from an embedded table generated from tests' fixture folder.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/embedded/content_type.hpp"
#include "lib/embedded/embedded_files.hpp"
#include "lib/embedded/serve.hpp"

// Declared outside the unnamed namespace below, where the name would get internal linkage and no
// longer refer to the generated function.
const tabulexa::embedded::FileTable& tabulexa_fixture_file_table();

namespace {

using tabulexa::embedded::EmbeddedFiles;
using tabulexa::embedded::FileEntry;
using tabulexa::embedded::FileTable;
namespace fs = std::filesystem;

// Reads a fixture in binary mode, so line endings and NUL bytes arrive unchanged. The path has no
// leading "/", and u8path takes it as UTF-8, which matters for café.txt. A file that cannot be
// opened is reported by name.
std::string fixture(const std::string& rel) {
    std::ifstream in(fs::path(TABULEXA_FIXTURE_DIR) / fs::u8path(rel), std::ios::binary);
    EXPECT_TRUE(in) << rel;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The expected hash comes from the fixture's own bytes and not from the table, so a wrong hash or
// wrong content in the table shows. libsodium wants unsigned bytes, hence the cast.
std::string sha256_source(const std::string& content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// Runs the test body with the working directory in a folder of decoy files, so that any read
// from disk would show in the served bytes.
class DecoyDirectory {
public:
    // The old working directory is saved before anything changes, and the process id in the
    // folder's name keeps test processes that run at the same time apart.
    DecoyDirectory() : old_(fs::current_path()) {
        dir_ = fs::temp_directory_path() / ("tabulexa-decoy-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "assets");
        // These names are also requested below, so a lookup that went to disk would find a file
        // and return its text.
        for (const char* name : {"index.html", "assets/style.css", "assets/missing-abc.js", "readme"})
            std::ofstream(dir_ / name) << "DECOY";
        // Starting in assets puts style.css and missing-abc.js directly in reach of a relative
        // read, and index.html one step up.
        fs::current_path(dir_ / "assets");
    }
    ~DecoyDirectory() {
        // Leaves the folder before deleting it, so that later tests do not run in a directory that
        // no longer exists.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

private:
    fs::path old_, dir_;
};

// One request and its expected answer. Several requests share a served file, since an unknown path
// is answered with the entry page.
struct ServeCase {
    const char* name;
    std::string request;
    std::string served_file;  // fixture path whose bytes are the answer
    const char* content_type;
};

// Builds 1 + 200000 + 4 = 200005 characters with 100000 folders, to show that neither length nor
// depth upsets the lookup. It ends in .js, yet the answer is the entry page, typed by its content.
std::string long_path() {
    std::string p = "/";
    for (int i = 0; i < 100000; ++i) p += "a/";
    return p + "x.js";
}

TEST(EmbeddedServing, AnswersEveryRequestFromTheTableByItsRules) {
    const EmbeddedFiles files(tabulexa_fixture_file_table());
    // Taken together, the rows give the order of lookup: the path itself, then with .html, then
    // with /index.html, and last the entry page. /guide shows it, because guide/index.html exists
    // too but guide.html wins. The type follows the bytes served and the extension requested: a
    // missing .js gets the entry page as text/html, while a missing .svg keeps image/svg+xml.
    const std::vector<ServeCase> cases = {
        {"root", "/", "index.html", "text/html"},
        {"empty", "", "index.html", "text/html"},
        {"entry page", "/index.html", "index.html", "text/html"},
        {"script", "/assets/index-Fx1.js", "assets/index-Fx1.js", "text/javascript"},
        {"style sheet", "/assets/style.css", "assets/style.css", "text/css"},
        {"png", "/images/logo.png", "images/logo.png", "image/png"},
        {"webp", "/images/photo.webp", "images/photo.webp", "image/webp"},
        {"avif", "/images/art.avif", "images/art.avif", "image/avif"},
        {"mp4", "/video/clip.mp4", "video/clip.mp4", "video/mp4"},
        {"svg by extension, not by its markup", "/images/icons/user-file.svg", "images/icons/user-file.svg",
         "image/svg+xml"},
        {"json", "/data/info.json", "data/info.json", "application/json"},
        {"plain text", "/notes.txt", "notes.txt", "text/plain"},
        {"no extension", "/readme", "readme", "text/html"},
        {"unknown extension", "/assets/font.woff2", "assets/font.woff2", "text/html"},
        {"content beats extension", "/images/disguised.txt", "images/disguised.txt", "image/png"},
        {"client-side route", "/settings/office", "index.html", "text/html"},
        {"route with query and fragment", "/settings/office?tab=users#top", "index.html", "text/html"},
        {"full URL of the origin", "tabulexa://localhost/settings/office?x=1#y", "index.html", "text/html"},
        {"full URL of a file", "tabulexa://localhost/assets/style.css", "assets/style.css", "text/css"},
        {"script with a query", "/assets/index-Fx1.js?v=2", "assets/index-Fx1.js", "text/javascript"},
        {"missing script is the entry page, typed by content", "/assets/missing-abc.js", "index.html", "text/html"},
        {"missing svg keeps its type", "/images/missing.svg", "index.html", "image/svg+xml"},
        {"capital letter", "/Index.html", "index.html", "text/html"},
        {"percent-encoded dash", "/assets/index%2DFx1.js", "assets/index-Fx1.js", "text/javascript"},
        {"percent-encoded UTF-8", "/caf%C3%A9.txt", "café.txt", "text/plain"},
        {"invalid UTF-8 after decoding", "/caf%E9.txt", "index.html", "text/html"},
        {"invalid percent-encoding", "/%zz%4", "index.html", "text/html"},
        {"encoded NUL", "/assets/style.css%00", "index.html", "text/html"},
        {"path + .html", "/about", "about.html", "text/html"},
        {"path + /index.html", "/docs", "docs/index.html", "text/html"},
        {".html before /index.html", "/guide", "guide.html", "text/html"},
        {"folder page by its full path", "/guide/index.html", "guide/index.html", "text/html"},
        {"trailing slash", "/docs/", "docs/index.html", "text/html"},
        {"trailing slash on a file", "/assets/style.css/", "assets/style.css", "text/css"},
        {"dot and empty components", "/assets//./style.css", "assets/style.css", "text/css"},
        {"dot-dot is not resolved", "/docs/../about.html", "index.html", "text/html"},
        {"dot-dot above the root", "/../../etc/passwd", "index.html", "text/html"},
        {"encoded dot-dot", "/%2e%2e/%2e%2e/index.html", "index.html", "text/html"},
        {"backslashes", "\\assets\\style.css", "assets/style.css", "text/css"},
        {"mixed separators", "/assets\\style.css", "assets/style.css", "text/css"},
        {"encoded backslash", "/assets%5Cstyle.css", "assets/style.css", "text/css"},
        {"double slash", "//", "index.html", "text/html"},
        {"very long path", long_path(), "index.html", "text/html"},
    };
    std::map<std::string, std::string> expected;
    // Reads the fixtures before the working directory changes. emplace keeps the first entry for a
    // file that several cases share.
    for (const ServeCase& c : cases) expected.emplace(c.served_file, fixture(c.served_file));

    // Needs a name: an unnamed temporary would be destroyed at the end of this line, and the loop
    // would run without the decoys.
    DecoyDirectory decoys;
    for (const ServeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const shell::AssetResponse r = tabulexa::embedded::serve(files, c.request);
        // Paths without a row count as well; the entry page answers them with 200, not 404.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.mime_type, c.content_type);
        EXPECT_EQ(text(r.body), expected[c.served_file]);
        // No answer may carry this header, whatever the file type.
        for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Content-Security-Policy") << value;
    }
}

// The page comes back with five replacement characters, EF BF BD each: one for the lone E9, three
// for the surrogate and one for the cut sequence. The valid four-byte character between them stays
// as it is. The image check shows that other types are not repaired, which would ruin binary data.
TEST(EmbeddedServing, RepairsInvalidUtf8InPagesOnly) {
    const EmbeddedFiles files(tabulexa_fixture_file_table());
    // E9 alone, a surrogate (ED A0 80: three bytes, each its own subpart), a truncated E2 82.
    EXPECT_EQ(text(tabulexa::embedded::serve(files, "/broken.html").body),
              "<!DOCTYPE html><p>caf\xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end"
              "\xEF\xBF\xBD</p>\n");
    // Not a page: served byte for byte.
    EXPECT_EQ(text(tabulexa::embedded::serve(files, "/images/logo.png").body), fixture("images/logo.png"));
}

TEST(EmbeddedFilesTable, LooksUpExactPathsAndDecompressesAnewEachTime) {
    const EmbeddedFiles files(tabulexa_fixture_file_table());
    // The number of files in the fixture folder; adding or removing one there means changing it
    // here.
    EXPECT_EQ(files.size(), 23u);
    EXPECT_FALSE(files.get("index.html"));    // keys begin with "/"
    EXPECT_FALSE(files.get("/INDEX.HTML"));   // letter case counts
    // get compares keys as they stand. Dropping a trailing slash or trying index.html is left to
    // serve.
    EXPECT_FALSE(files.get("/assets/"));
    // Not const, because the first byte is overwritten below.
    auto first = files.get("/assets/style.css");
    ASSERT_TRUE(first);
    EXPECT_EQ(text(*first), fixture("assets/style.css"));
    (*first)[0] = 'X';
    // The change to the first result must not show here: each call hands out bytes of its own.
    EXPECT_EQ(text(*files.get("/assets/style.css")), fixture("assets/style.css"));

    std::size_t rows = 0;
    files.iterate([&](std::string_view path, std::span<const std::uint8_t> stored) {
        ++rows;
        SCOPED_TRACE(std::string(path));
        // Decompresses the stored bytes directly, so the content is checked by two routes: against
        // the fixture and against what get returns.
        auto raw = tabulexa::embedded::brotli_decompress(stored);
        // Inside the lambda a fatal check leaves only this call; the remaining rows are still
        // visited.
        ASSERT_TRUE(raw);
        // Without its leading "/", the key is the path inside the fixture folder.
        EXPECT_EQ(text(*raw), fixture(std::string(path.substr(1))));
        EXPECT_EQ(*raw, *files.get(path));
    });
    // Ties the walk to size(), so a row that the walk leaves out does not go unnoticed.
    EXPECT_EQ(rows, files.size());
}

// The order is that of the upper-cased paths: ALPHA-C, INDEX-FX1, ZETA-B, _HELPER-A. Sorted as
// written, Zeta-b.js and _helper-a.js would come before both lower-case names, since "Z" is 0x5A,
// "_" is 0x5F and "a" is 0x61.
TEST(EmbeddedFilesTable, ScriptHashesCoverEveryScriptInUpperCasedPathOrder) {
    const EmbeddedFiles files(tabulexa_fixture_file_table());
    const auto hashes = files.script_hashes("/index.html");
    // Upper-cased, "_" (0x5F) sorts after the letters, and "Zeta" after "INDEX".
    const std::vector<std::string> order = {"assets/alpha-c.js", "assets/index-Fx1.js", "assets/Zeta-b.js",
                                            "assets/_helper-a.js"};
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(hashes.size(), order.size());
    const std::regex form("'sha256-[A-Za-z0-9+/]{43}='");
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(hashes[i].kind, tabulexa::embedded::ScriptHash::Kind::Script);
        EXPECT_TRUE(std::regex_match(std::string(hashes[i].value), form)) << hashes[i].value;
        // Comparing by position checks the order and the value in one step.
        EXPECT_EQ(hashes[i].value, sha256_source(fixture(order[i]))) << order[i];
    }
    // The per-page map is empty: every page gets the same list.
    EXPECT_EQ(files.script_hashes("/about.html").size(), hashes.size());
}

// A hand-made table: one good row, one corrupt stream, one truncated, one with trailing bytes.
TEST(EmbeddedFilesTable, StreamsThatDoNotDecodeCountAsAbsent) {
    const FileTable& real = tabulexa_fixture_file_table();
    // Borrows a real compressed stream from the generated table, so the damaged variants below
    // start from one that decodes.
    const FileEntry* index = tabulexa::embedded::find_entry(real, "/index.html");
    ASSERT_NE(index, nullptr);
    const std::string intact(index->stored, index->stored_size);
    static const std::string garbage = "\x1b\xff\xff\xff not brotli at all";
    // Half a stream: the decoder runs out of input before the end of the data.
    static const std::string truncated = intact.substr(0, intact.size() / 2);
    // The stream itself is complete here, with five bytes after it. It has to be refused too,
    // although the whole page could be decoded from its front part.
    static const std::string trailing = intact + "extra";
    static const FileEntry entries[] = {
        {"/index.html", intact.data(), intact.size(), 0},
        {"/broken.js", garbage.data(), garbage.size(), 0},
        {"/cut.js", truncated.data(), truncated.size(), 0},
        {"/tail.js", trailing.data(), trailing.size(), 0},
    };
    // Index built the way the generator builds it.
    std::vector<unsigned> slots(8, 0);
    // Open addressing with linear probing. The hash and the mask 7 choose one of eight slots; a
    // taken slot sends the search to the next, and from slot 7 it wraps round to 0. Four entries
    // in eight slots leave free ones, so the search ends.
    for (unsigned i = 0; i < 4; ++i) {
        std::size_t at = tabulexa::embedded::fnv1a(entries[i].path) & 7;
        while (slots[at] != 0) at = (at + 1) & 7;
        // Stores the position plus one because 0 marks a free slot; the first entry is therefore
        // kept as 1.
        slots[at] = i + 1;
    }
    // The 7 is the mask for eight slots, which works because eight is a power of two. The null and
    // 0 at the end leave the list of script hashes empty.
    const FileTable table{entries, 4, slots.data(), 7, nullptr, 0};
    const EmbeddedFiles files(table);
    EXPECT_TRUE(files.get("/index.html"));
    for (const char* key : {"/broken.js", "/cut.js", "/tail.js"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(files.get(key));
        // A row that does not decode is treated like a missing one, so serve falls back to the
        // entry page and types it by content in spite of the .js extension.
        const auto r = tabulexa::embedded::serve(files, key);
        EXPECT_EQ(text(r.body), fixture("index.html"));
        EXPECT_EQ(r.mime_type, "text/html");
    }
}

TEST(EmbeddedFilesTable, TableWithoutEntryPageAnswersNotFound) {
    // There is no slot array at all, so a lookup must cope with null pointers and a count of zero.
    const FileTable empty{nullptr, 0, nullptr, 0, nullptr, 0};
    const EmbeddedFiles files(empty);
    EXPECT_FALSE(files.get("/index.html"));
    // The fallback is the entry page itself; when that is absent too, 404 is what remains.
    EXPECT_EQ(tabulexa::embedded::serve(files, "/").status, 404);
}

// Two steps from request to row: requested_path takes the path out of a URL, and table_key turns a
// path into a key with a leading "/" and no empty or "." parts.
TEST(EmbeddedPaths, KeysKeepDotDotAndSplitOnBothSlashes) {
    using tabulexa::embedded::requested_path;
    using tabulexa::embedded::table_key;
    // ".." stays in the key as ordinary text. "a/../b" becomes "/a/../b" and not "/b", so such a
    // request matches no row instead of climbing to another one.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"index.html", "/index.html"},  {"", "/"},           {".", "/"},
        {"a/./b", "/a/b"},              {"a//b/", "/a/b"},   {"a\\b\\c", "/a/b/c"},
        {"../a", "/../a"},              {"a/../b", "/a/../b"}, {"...", "/..."},
    };
    for (const auto& [path, key] : keys) EXPECT_EQ(table_key(path), key) << path;
    // The origin goes, the text ends at the first "?" or "#", and an empty path becomes
    // index.html. In "/%41%zz%" only %41 is a valid escape and turns into "A"; the rest stays as
    // written. A decoded byte that is not UTF-8 becomes the replacement character.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"/", "index.html"},
        {"/a/b/", "a/b"},
        {"//a", "/a"},  // only one leading "/" goes
        {"/a?b/c", "a"},
        {"/a#b?c", "a"},
        {"http://localhost:5173/x/y", "x/y"},
        {"tabulexa://localhost", "index.html"},
        {"/%41%zz%", "A%zz%"},
        {"/%ff", "\xEF\xBF\xBD"},
    };
    for (const auto& [url, path] : paths) EXPECT_EQ(requested_path(url), path) << url;
}

TEST(EmbeddedContentType, SniffsLeadingBytesAndFallsBackToTheExtension) {
    using tabulexa::embedded::content_type;
    // bytes is a std::string because several samples contain NUL bytes, which a plain C string
    // would end at.
    struct Case {
        std::string path, bytes;
        const char* type;
    };
    // Samples with NUL bytes state their length, as in 4 + 4 + 8 = 16 for the WebP one. Some
    // literals are split after an escape because a hex escape takes in every hex digit that
    // follows: "\x1C" directly before "ftyp" would swallow the "f". Rows with empty bytes test the
    // extension alone, and v1.2/readme shows that a dot in a folder name starts no extension.
    const std::vector<Case> cases = {
        {"a.js", "<!DOCTYPE html><p>", "text/html"},
        {"a.js", " \t\r\n<!doctype HTML>", "text/html"},  // white space and letter case
        {"a.js", "<html lang=el>", "text/html"},
        {"a.js", "<a href=x>", "text/html"},
        {"a.js", "<abbr>", "text/javascript"},  // "<A" must end at a space or ">"
        {"a.js", "<p>", "text/html"},
        {"a.js", "<!-- c -->", "text/html"},
        {"a.js", "<!DOCTYPE html", "text/javascript"},  // no terminating byte
        {"a.js", "<?xml version=\"1.0\"?>", "text/xml"},
        {"a.svg", "<html>", "image/svg+xml"},
        {"a.js", "export default 1", "text/javascript"},
        {"a.css", "\xEF\xBB\xBF" "body{}", "text/css"},  // plain text is not a recognised type
        {"a", "\x89PNG\r\n\x1A\n....", "image/png"},
        {"a", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"a", "GIF89a..", "image/gif"},
        {"a", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
        {"a", std::string("\x00\x00\x00\x1C" "ftypavif\x00\x00\x00\x00" "avifmif1miaf", 28), "image/avif"},
        {"a", std::string("\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00" "isommp41", 24), "video/mp4"},
        {"a", std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16), "video/webm"},
        {"a", "OggS" + std::string(1, '\0'), "application/ogg"},
        {"a", "ID3\x04", "audio/mpeg"},
        {"a", "PK\x03\x04", "application/zip"},
        {"a", "\x1F\x8B\x08", "application/x-gzip"},
        {"a", "%PDF-1.7", "application/pdf"},
        {"a.mjs", "", "text/javascript"},
        {"a.less", "", "text/css"},
        {"a.sass", "", "text/css"},
        {"a.styl", "", "text/css"},
        {"a.html", "", "text/html"},
        {"a.csv", "", "text/csv"},
        {"a.ico", "", "image/vnd.microsoft.icon"},
        {"a.mp4", "", "video/mp4"},
        {"a.rtf", "", "application/rtf"},
        {"a.txt", "", "text/plain"},
        {"a.bin", "", "application/octet-stream"},
        {"a.JS", "", "text/html"},  // the extension is compared as written
        {"v1.2/readme", "", "text/html"},
    };
    for (const Case& c : cases) {
        // A view of the row's bytes with their full length, NUL bytes included; it stays valid
        // because the row outlives the call.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                                  c.bytes.size());
        EXPECT_EQ(content_type(c.path, bytes), c.type) << c.path << " / " << c.bytes;
    }
}

}  // namespace
