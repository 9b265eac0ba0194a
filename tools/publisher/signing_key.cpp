/*
 * Wraps one Ed25519 private key held by OpenSSL and does four things with it: makes a new one,
 * reads one from a PEM file, writes it to a new file, and returns its public half or a signature.
 * The only two ways to get a SigningKey are generate and load_pem, so every method below works on
 * a key that has already passed one of them. Each failure comes back as the error text of a
 * Result, with the step and path in the text, and never with key bytes.
 */
#include "signing_key.hpp"

#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zorvek/common/posix_file.hpp"

namespace zorvek::publisher {

namespace {

using core::openssl::Bio;
using core::openssl::MdContext;
using core::openssl::take_error_text;

// Builds texts like "cannot create /keys/release.pem: " followed by the errno text, so each OS
// failure names its step and its file.
std::string os_failure(std::string_view step, const std::filesystem::path& path, int error_number) {
    return std::string(step) + " " + path.string() + ": " + posix::errno_text(error_number);
}

}  // namespace

zorvek::Result<SigningKey, std::string> SigningKey::generate() {
    // Both null arguments leave the library context and property query at their defaults, and
    // "ED25519" picks the algorithm.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        return zorvek::fail(take_error_text("Ed25519 key generation failed"));
    }
    return SigningKey(key);
}

zorvek::Result<SigningKey, std::string> SigningKey::load_pem(const std::filesystem::path& path) {
    Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) {
        return zorvek::fail(take_error_text("cannot open private key " + path.string()));
    }
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (key == nullptr) {
        return zorvek::fail(take_error_text("cannot read private key " + path.string()));
    }
    // Wrapping the key before the type check means the failure return just below leaves through
    // the wrapper, the same way the success return does.
    SigningKey loaded(key);
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        return zorvek::fail("private key " + path.string() + " is not an Ed25519 key");
    }
    return loaded;
}

zorvek::Result<void, std::string> SigningKey::write_pem(const std::filesystem::path& path) const {
    // The PEM text goes through OpenSSL's secure heap, which is wiped when it is released.
    Bio bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return zorvek::fail(take_error_text("cannot encode the private key"));
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // O_EXCL refuses a file that already exists, and O_NOFOLLOW refuses a symlink in the last
    // component. Because of this, a later unlink can only remove a file this call made.
    posix::UniqueFd fd =
        posix::open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (!fd.valid()) {
        return zorvek::fail(os_failure("cannot create", path, errno));
    }
    // The umask can only take bits away; set the mode exactly all the same.
    int error_number = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    if (error_number == 0) {
        // A negative length from BIO_get_mem_data counts as an empty write, not a huge size_t.
        const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
        const auto written = posix::write_all(fd.get(), std::string_view(data, size));
        error_number = written.ok() ? 0 : written.error_or_eio();
    }
    // The fsync comes before close, so a key reported as written is on disk.
    if (error_number == 0 && ::fsync(fd.get()) != 0) {
        error_number = errno;
    }
    if (const int close_error = fd.close(); close_error != 0 && error_number == 0) {
        error_number = close_error;
    }
    if (error_number != 0) {
        ::unlink(path.c_str());
        return zorvek::fail(os_failure("cannot write", path, error_number));
    }
    return {};
}

std::array<std::uint8_t, 32> SigningKey::public_bytes() const {
    // The array starts zeroed, and length starts at 32, the size of both this buffer and an
    // Ed25519 public key.
    std::array<std::uint8_t, 32> bytes{};
    std::size_t length = bytes.size();
    EVP_PKEY_get_raw_public_key(key_.get(), bytes.data(), &length);
    return bytes;
}

zorvek::Result<std::string, std::string> SigningKey::sign(std::string_view message) const {
    MdContext ctx(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // The null digest is what Ed25519 needs, since it signs the message whole. A length other than
    // 64 also counts as a failure, so each signature returned is exactly 64 bytes.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != signature.size()) {
        return zorvek::fail(take_error_text("Ed25519 signing failed"));
    }
    return signature;
}

}  // namespace zorvek::publisher
