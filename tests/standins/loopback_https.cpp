/*
 * TLS peer whose thread takes one connection at a time and answers a single request on it. The
 * constructor builds the certificate and context before the thread starts, and the destructor
 * wakes and joins the thread before freeing them. Two atomic counters let a test read, while the
 * server runs, how many clients connected and how many got through the handshake.
 */
#include "standins/loopback_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "standins/loopback_socket.h"

using standins::Listen_Loopback_Tcp;

namespace {

constexpr long Certificate_Days = 1;

// A P-256 key and a certificate for 127.0.0.1 signed by itself.
SSL_CTX* Make_Context() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) throw std::runtime_error("key");
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago, so a clock slightly behind does not make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), Certificate_Days * 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key) != 1)
        throw std::runtime_error("context");
    // The context holds its own references to both, so the local ones are released here.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer(std::string body) : body_(std::move(body)) {
    context_ = Make_Context();
    listen_fd_ = Listen_Loopback_Tcp(&port_);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof(one));
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string LoopbackHttpsServer::Url(const std::string& target) const {
    return "https://127.0.0.1:" + std::to_string(port_) + target;
}

void LoopbackHttpsServer::Run() {
    for (;;) {
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the handshake, so a client that rejects the certificate raises
        // Connections() but not Handshakes().
        ++connections_;
        Serve(fd);
        ::close(fd);
    }
}

void LoopbackHttpsServer::Serve(int fd) {
    // A client that goes quiet cannot hold the server.
    timeval bound{2, 0};
    // Set before SSL_accept so that it covers the handshake as well; it limits each receive, not
    // the whole exchange.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        ++handshakes_;
        std::string request;
        char buffer[1024];
        int n = 0;
        while (request.find("\r\n\r\n") == std::string::npos &&
               (n = SSL_read(ssl, buffer, sizeof(buffer))) > 0)
            request.append(buffer, static_cast<size_t>(n));
        // A HEAD gets the same Content-Length but no body.
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" +
            (request.rfind("HEAD", 0) == 0 ? "" : body_);
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        // Sends the TLS close notice, so the client can tell a finished reply from a cut
        // connection.
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}
