// tabulexa-update-sign: makes the update signing key pair and signs update packages.
//   tabulexa-update-sign keygen <secret-key-file>         prints the public key setting
//   tabulexa-update-sign sign <secret-key-file> <package> <version>
//                                                         prints the package's signature setting
//   tabulexa-update-sign pubkey <secret-key-file>         prints the public key setting again
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "minisign_signer.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"

namespace {
// Throws when the file cannot be opened, so main ends with exit code 1. An empty file is no error
// and gives an empty string.
std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "keygen" && argc == 3) {
            struct stat st {};
            // A stat that succeeds means the path is taken. The command then stops before a key
            // pair is made, so an existing secret key is kept.
            if (::stat(argv[2], &st) == 0) throw std::runtime_error(std::string(argv[2]) + " exists; not overwritten");
            auto keys = testing_support::KeyPair::generate();
            // The secret key is stored before the public setting is printed: if the write fails,
            // no public key goes out whose secret half was lost. Mode 0600 keeps the file to its
            // owner.
            if (auto written = plugins::write_file_atomic(argv[2], keys.secret_key_file(), 0600); !written)
                throw std::runtime_error(written.error().message);
            std::cout << keys.public_key_setting() << "\n";
        } else if (cmd == "pubkey" && argc == 3) {
            std::cout << testing_support::KeyPair::from_secret_key_file(slurp(argv[2])).public_key_setting() << "\n";
        } else if (cmd == "sign" && argc == 5) {
            auto keys = testing_support::KeyPair::from_secret_key_file(slurp(argv[2]));
            std::string name = argv[3];
            // Keeps what follows the last slash: "out/app.tar" gives "app.tar". Without a slash
            // find_last_of returns npos, and npos + 1 wraps to 0, so the whole name stays.
            name = name.substr(name.find_last_of('/') + 1);
            const std::string version = argv[4];
            // Comparing the version with itself serves as a syntax check. A malformed version is
            // refused before anything is signed.
            if (auto checked = plugins::compare_versions(version, version); !checked)
                throw std::runtime_error(checked.error().message);
            std::cout << plugins::base64_encode(keys.sign(slurp(argv[3]), "file:" + name + "\tversion:" + version))
                      << "\n";
        } else {
            std::cerr << "usage: tabulexa-update-sign keygen|pubkey <secret-key> | sign <secret-key> <package> <version>\n";
            // Exit code 2 marks wrong usage, 1 a command that failed.
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "tabulexa-update-sign: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
