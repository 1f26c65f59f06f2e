// What does not depend on the storage backend: HTTPS, the configurations the server refuses to
// start with and --check-config, code mail through a real SMTP server, and mail delivery that must
// not fall back to plain text.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/http_client.h"
#include "tests/test_server.h"

// posix_spawn needs the environment pointer so that aiosmtpd inherits the test's environment.
extern char** environ;

namespace tarnwick::server::testing {
namespace {

// Writes a new self-signed certificate for 127.0.0.1 and its key as PEM files.
bool write_self_signed(const std::filesystem::path& certificate, const std::filesystem::path& key_file) {
  // Creates a P-256 key and an empty certificate; if either is missing, the function stops here
  // with false.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) return false;
  // Version value 2 marks an X.509 v3 certificate, which extensions such as subjectAltName
  // require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The certificate is valid from 60 seconds before now until one hour after now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject, which makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* alt_name = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(cert, alt_name, -1);
  X509_EXTENSION_free(alt_name);
  // ok carries through both writes: once it is false the later PEM writes are skipped, but any
  // opened file is still closed.
  bool ok = X509_sign(cert, key, EVP_sha256()) > 0;
  FILE* out = std::fopen(certificate.c_str(), "w");
  ok = ok && out && PEM_write_X509(out, cert);
  if (out) std::fclose(out);
  out = std::fopen(key_file.c_str(), "w");
  ok = ok && out && PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (out) std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

TEST(TransportTest, ServesHttpsWithTheConfiguredCertificate) {
  // The folder name includes the process id, so test processes running at the same time do not
  // share certificate files.
  auto folder = std::filesystem::temp_directory_path() / ("tarnwick-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(write_self_signed(folder / "cert.pem", folder / "key.pem"));
  TestServer server(
      {}, {{"tls_certificate", (folder / "cert.pem").string()}, {"tls_private_key", (folder / "key.pem").string()}});
  ASSERT_TRUE(server.start());
  EXPECT_NE(server.log().find("listening on https://"), std::string::npos);

  // This client is given the certificate file, so it can verify the self-signed certificate; the
  // plain client below gets none.
  HttpClient secure(server.port(), (folder / "cert.pem").string());
  auto health = secure.get("/health");
  EXPECT_EQ(health.status, 200) << health.body;
  auto sent = secure.post("/auth/code", {{"email", "tls@example.com"}});
  EXPECT_EQ(sent.status, 200) << sent.body;

  // Plain HTTP on the TLS port gets no answer.
  HttpClient plain(server.port());
  EXPECT_EQ(plain.get("/health").status, 0);
  std::filesystem::remove_all(folder);
}

// Each case starts a fresh server with one setting at fault. The server must exit with status 2
// and log the expected text. "no mail transport" clears outbox_dir with an empty value, "SMTP and
// outbox" keeps the default outbox beside SMTP, "listen_adress" is a misspelled key, and 70000
// lies above the largest port, 65535.
TEST(TransportTest, RefusesUnsafeOrAmbiguousConfigurations) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* message;
  };
  const Case cases[] = {
      {"plain HTTP off loopback", {{"listen_address", "0.0.0.0"}}, "is not loopback"},
      {"certificate without key", {{"tls_certificate", "/nonexistent.pem"}}, "must be given together"},
      {"SMTP and outbox", {{"smtp_url", "smtp://127.0.0.1:25"}, {"smtp_from", "a@b.cd"}}, "choose SMTP or"},
      {"no mail transport", {{"outbox_dir", ""}}, "no mail transport"},
      {"SMTP without sender", {{"outbox_dir", ""}, {"smtp_url", "smtp://127.0.0.1:25"}}, "smtp_from"},
      {"any origin", {{"allowed_origins", "*"}}, "allowed_origins"},
      {"unknown key", {{"listen_adress", "127.0.0.1"}}, "unknown setting"},
      {"port out of range", {{"port", "70000"}}, "port: expected a whole number"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case name to every failure inside this loop iteration.
    SCOPED_TRACE(c.name);
    TestServer server({}, c.settings);
    EXPECT_EQ(server.run_to_exit(), 2);
    EXPECT_NE(server.log().find(c.message), std::string::npos) << server.log();
  }
}

TEST(TransportTest, CheckConfigValidatesAndExits) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  // TARNWICK_SYNC_DIST_DIR is supplied by the build. The sample case passes a second --config
  // after the one spawn() adds, and its expected text (port 8787, postgresql) shows that the later
  // --config is the one read.
  const std::string sample = std::string(TARNWICK_SYNC_DIST_DIR) + "/tarnwick-sync.conf";
  const Case cases[] = {
      {"valid", {}, {}, 0, "configuration is valid: http://127.0.0.1:0, storage sqlite:"},
      {"the sample file", {}, {"--config", sample}, 0, "configuration is valid: http://127.0.0.1:8787, storage postgresql:"},
      {"unknown key", {{"colour", "blue"}}, {}, 2, "configuration is not valid: "},
      {"bad value", {{"read_timeout_seconds", "soon"}}, {}, 2, "read_timeout_seconds: expected a whole number"},
      {"bad value on the command line", {}, {"--port", "http"}, 2, "--port: port: expected a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server({}, c.settings);
    std::vector<std::string> arguments = c.arguments;
    // --check-config always comes last, after any case arguments such as "--port http".
    arguments.push_back("--check-config");
    EXPECT_EQ(server.run_to_exit(arguments), c.status);
    const std::string log = server.log();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // A check must print exactly one line, whether the configuration is valid or not.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "not one line:\n" << log;
    // sync.sqlite must not exist afterwards, which shows that checking never opened the store.
    EXPECT_FALSE(std::filesystem::exists(server.database())) << "--check-config opened the store";
  }
}

// A real SMTP server on loopback: aiosmtpd (Debian's python3-aiosmtpd) with STARTTLS on a
// certificate of our own, storing what it receives in a maildir.
class AiosmtpdProcess {
 public:
  static constexpr const char* kPython = "/usr/bin/python3";

  // Runs the import through the shell; exit status 0 means the aiosmtpd module can be imported.
  static bool installed() {
    return std::system((std::string(kPython) + " -c 'import aiosmtpd' >/dev/null 2>&1").c_str()) == 0;
  }

  // The port is chosen before spawning, so the test knows it without reading aiosmtpd's output.
  // Received mail goes to maildir_ through the Mailbox handler class named after -c.
  AiosmtpdProcess(const std::filesystem::path& folder, const std::filesystem::path& certificate,
                  const std::filesystem::path& key)
      : maildir_(folder / "maildir"), port_(free_port()) {
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> arguments = {kPython,           "-m", "aiosmtpd",        "-n", "-l", listen,
                                          "--tlscert",       certificate.string(),   "--tlskey", key.string(),
                                          "-c",              "aiosmtpd.handlers.Mailbox", maildir_.string()};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string log = (folder / "aiosmtpd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // If the spawn fails, pid_ stays -1, and wait_until_listening then returns false at once.
    if (posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Sends SIGTERM and waits without a timeout.
  ~AiosmtpdProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  // Waits until the server accepts connections (at most 20 s).
  bool wait_until_listening() const {
    // Tries a TCP connect every 50 ms for up to 20 s and gives up early once pid_ is not positive.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         pid_ > 0 && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      int probe = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = loopback(port_);
      const bool connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(probe);
      if (connected) return true;
    }
    return false;
  }

  // The text of the first message delivered, waiting for it at most 20 s; "" when none came.
  std::string wait_for_message() const {
    // Messages land in the "new" subfolder. Until that folder exists the iterator reports an error
    // and the loop body never runs. If several files exist, the first one listed is returned.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(maildir_ / "new", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return {};
  }

  unsigned short port() const { return port_; }

 private:
  static sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }
  // A port that was free a moment ago: the kernel's pick for a socket bound to port 0.
  static unsigned short free_port() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // Binding to port 0 lets the kernel choose a port, and getsockname reads it back. The socket
    // is closed at once so that aiosmtpd can bind the same port.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
  }

  std::filesystem::path maildir_;
  unsigned short port_;
  pid_t pid_ = -1;
};

TEST(TransportTest, SignInCodeTravelsThroughARealSmtpServer) {
  if (!AiosmtpdProcess::installed()) {
    GTEST_SKIP() << "python3-aiosmtpd is not installed (make apt-deps installs it)";
  }
  auto folder = std::filesystem::temp_directory_path() / ("tarnwick-smtp-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(write_self_signed(folder / "cert.pem", folder / "key.pem"));
  {
    AiosmtpdProcess smtp(folder, folder / "cert.pem", folder / "key.pem");
    ASSERT_TRUE(smtp.wait_until_listening()) << "aiosmtpd did not start";
    // outbox_dir is cleared because keeping both transports is refused (see the "SMTP and outbox"
    // case). smtp_ca_file lets the server verify aiosmtpd's self-signed certificate after
    // STARTTLS.
    TestServer server({}, {{"outbox_dir", ""},
                           {"smtp_url", "smtp://127.0.0.1:" + std::to_string(smtp.port())},
                           {"smtp_from", "no-reply@tarnwick.test"},
                           {"smtp_ca_file", (folder / "cert.pem").string()}});
    ASSERT_TRUE(server.start());
    HttpClient client(server.port());
    auto sent = client.post("/auth/code", {{"email", "pia@example.com"}});
    ASSERT_EQ(sent.status, 200) << sent.body << "\n" << server.log();

    const std::string message = smtp.wait_for_message();
    const std::string subject = "Subject: Your Tarnwick sign-in code: ";
    const auto at = message.find(subject);
    ASSERT_NE(at, std::string::npos) << "no code mail arrived:\n" << message;
    EXPECT_NE(message.find("To: <pia@example.com>"), std::string::npos) << message;
    // The code is taken as the 8 characters right after the subject prefix.
    const std::string code = message.substr(at + subject.size(), 8);
    EXPECT_EQ(server.log().find(code), std::string::npos) << "the code reached the log";

    // Trading the mailed code for a token shows that the code in the mail is the one the server
    // accepts.
    auto granted = client.post("/auth/token", {{"grant_type", "otp"}, {"email", "pia@example.com"}, {"otp", code}});
    EXPECT_EQ(granted.status, 200) << granted.body;
  }
  // The folder is removed only after the inner block has stopped both processes.
  std::filesystem::remove_all(folder);
}

// A fake SMTP server (the real one is a mail system this machine does not run): it greets, offers
// no STARTTLS, and notes whether a client went on to send a message anyway.
class PlainSmtpSink {
 public:
  // Binds a loopback socket to port 0, reads the assigned port back, and serves on its own thread
  // from the start.
  PlainSmtpSink() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PlainSmtpSink() {
    // On Linux, shutting down the listening socket wakes an accept that is still waiting when no
    // client came, so join() returns.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  unsigned short port() const { return port_; }
  bool got_message() const { return got_message_; }
  bool greeted() const { return greeted_; }

 private:
  // Serves only the first connection; greeted_ is set as soon as it is accepted.
  void serve() {
    int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    greeted_ = true;
    // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE in the test
    // process.
    auto say = [connection](const char* line) { (void)!send(connection, line, std::strlen(line), MSG_NOSIGNAL); };
    say("220 fake.test ESMTP\r\n");
    std::string received;
    char buffer[1024];
    for (ssize_t n; (n = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
      received.append(buffer, static_cast<size_t>(n));
      // Splits the buffered input at each CRLF and uses the first four characters as the command.
      // The EHLO reply lists SIZE but no STARTTLS.
      for (std::size_t end; (end = received.find("\r\n")) != std::string::npos; received.erase(0, end + 2)) {
        std::string command = received.substr(0, 4);
        if (command == "EHLO" || command == "HELO")
          say("250-fake.test\r\n250 SIZE 100000\r\n");
        else if (command == "QUIT")
          say("221 bye\r\n");
        else {
          // Any MAIL, RCPT or DATA means the client carried on without encryption.
          if (command == "MAIL" || command == "RCPT" || command == "DATA") got_message_ = true;
          say("250 ok\r\n");
        }
      }
    }
    close(connection);
  }

  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
  // Both flags are atomic because the serve thread writes them while the test thread reads them.
  std::atomic<bool> got_message_{false};
  std::atomic<bool> greeted_{false};
};

TEST(TransportTest, MailWithoutStartTlsFailsAndTheCodeStaysSecret) {
  PlainSmtpSink sink;
  TestServer server({}, {{"outbox_dir", ""},
                         {"smtp_url", "smtp://127.0.0.1:" + std::to_string(sink.port())},
                         {"smtp_from", "no-reply@tarnwick.test"}});
  ASSERT_TRUE(server.start());
  HttpClient client(server.port());
  auto sent = client.post("/auth/code", {{"email", "mia@example.com"}});
  // 503 with MAIL_FAILED is the expected answer when delivery cannot go out encrypted. greeted()
  // confirms the server did reach the sink, so the failure comes from the missing STARTTLS rather
  // than from the connection.
  EXPECT_EQ(sent.status, 503) << sent.body;
  EXPECT_EQ(sent.error_code(), "MAIL_FAILED");
  EXPECT_TRUE(sink.greeted());
  EXPECT_FALSE(sink.got_message()) << "the mail went out without TLS";
  // Neither the code's subject text nor the word "development" may appear in the log after the
  // failed delivery.
  EXPECT_EQ(server.log().find("sign-in code"), std::string::npos) << "a code reached the log:\n" << server.log();
  EXPECT_EQ(server.log().find("development"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::server::testing
