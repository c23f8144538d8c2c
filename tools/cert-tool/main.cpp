// Prints the validity and the common names of a PEM certificate.
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <array>
#include <boost/program_options.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "quorin/files/read.hpp"

namespace {

namespace po = boost::program_options;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Value = std::optional<std::string>;

constexpr const char* kDefaultCertificate = "/etc/luci-uploads/cbid.openvpn.scada.cert";
// A PEM certificate takes a few kilobytes, a whole chain of them some tens.
constexpr std::size_t kLargestCertificate = 1024 * 1024;

// Has OpenSSL print the time into a memory BIO and reads it back as one line. On failure the array
// is still zeroed, so the result is an empty string and not nullopt, and Report prints the label
// with nothing behind it.
Value TimeText(const ASN1_TIME* time) {
  const Bio buffer(BIO_new(BIO_s_mem()), BIO_free);
  std::array<char, 128> text{};
  if (!buffer || ASN1_TIME_print(buffer.get(), time) <= 0) {
    std::cout << "ASN1_TIME_print failed or wrote no data\r\n";
  } else if (BIO_gets(buffer.get(), text.data(), text.size()) <= 0) {
    std::cout << "BIO_gets call failed to transfer contents to buf\r\n";
  }
  return text.data();
}

Value CommonName(const X509_NAME* name) {
  // Given no buffer, OpenSSL allocates the text itself. It has to be copied before it is freed,
  // and freed with OPENSSL_free.
  char* const allocated = X509_NAME_oneline(name, nullptr, 0);
  const std::string line = allocated != nullptr ? allocated : "";
  OPENSSL_free(allocated);

  // From "/O=Plant/CN=scada/OU=x" this takes "scada": what follows the first "CN=", up to a comma,
  // slash or line end. A missing or empty name gives nullopt, and Report then leaves the line out.
  const std::size_t label = line.find("CN=");
  if (label == std::string::npos) return std::nullopt;
  const std::string rest = line.substr(label + 3);
  std::string common_name = rest.substr(0, rest.find_first_of(",/\r\n"));
  return common_name.empty() ? Value() : std::move(common_name);
}

// In the order of the output.
constexpr struct {
  const char* option;
  const char* letter;
  const char* help;
  const char* label;
  // Called when its option was given. Captureless lambdas convert to this plain pointer, so the
  // table can stay constexpr.
  Value (*read)(const X509*);
} kFields[] = {
    {"valid-from", "f", "Show a start date of the certificate validity",
     "Valid-from=", [](const X509* x) { return TimeText(X509_get0_notBefore(x)); }},
    {"valid-until", "u", "Show an expiration date of the certificate",
     "Valid-until=", [](const X509* x) { return TimeText(X509_get0_notAfter(x)); }},
    {"issuer", "i", "Show the issuer of the certificate",
     "Issuer=", [](const X509* x) { return CommonName(X509_get_issuer_name(x)); }},
    {"subject", "s", "Show the Subject of the certificate",
     "Subject=", [](const X509* x) { return CommonName(X509_get_subject_name(x)); }},
};

po::options_description Options() {
  po::options_description options("Usage: cert-tool [OPTIONS]");
  auto add = options.add_options();
  add("help,h", "Show this help message");
  add("version,v", "Show version");
  // Joins "valid-from" and "f" to "valid-from,f", which the library splits into the long and the
  // short name. A new row in kFields thus brings both its option and its output.
  for (const auto& field : kFields) add((std::string(field.option) + "," + field.letter).c_str(), field.help);
  add("certificate,p", po::value<std::string>()->default_value(kDefaultCertificate),
      "Choose the path of a certificate");
  add("output,o", po::value<std::string>()->default_value(""), "Output results to file");
  return options;
}

// Returns the exit status, so that callers can report and leave in one statement.
int Fail(const char* text, const std::string& path) {
  std::cerr << text << path << "\n";
  return 1;
}

// A link planted at the path is not written through, and a FIFO is not waited on.
bool WriteOutput(const std::string& path, const std::string& text) {
  // O_TRUNC empties an existing file on opening, so its old content is gone even if the writing
  // below fails.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (file < 0) return false;
  std::size_t written = 0;
  // A write may take fewer bytes than it was offered, so the loop goes on from where it stopped.
  // An error leaves before its -1 could be added to the unsigned total.
  for (ssize_t count = 0; written < text.size(); written += static_cast<std::size_t>(count)) {
    if ((count = ::write(file, text.data() + written, text.size() - written)) < 0) break;
  }
  // Closing comes first in the condition, so the descriptor is released after a short write too,
  // and an error that shows up on closing counts as a failure.
  return ::close(file) == 0 && written == text.size();
}

int Report(const po::variables_map& given) {
  const auto output_path = given["output"].as<std::string>();
  if (!output_path.empty()) std::cout << "Output file: " << output_path << ";\n";

  auto path = given["certificate"].as<std::string>();
  if (path.empty()) {
    path = kDefaultCertificate;
  } else {
    std::cout << "Parsing certificate: " << path << ";\n";
  }
  // The output file is touched only once there is a certificate to report on. A FIFO or a device at the path is not
  // read: it would never end.
  std::optional<std::string> text;
  try {
    text = quorin::files::ReadRegular(path, kLargestCertificate);
  } catch (const quorin::files::Refused& refusal) {
    return Fail("Unable to open: ", refusal.what());
  }
  if (!text) return Fail("Unable to open: ", path);
  // The BIO reads from the string without copying it, so text has to outlive file.
  const Bio file(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())), BIO_free);
  // Reads the first certificate in the text. Further ones of a chain are not reported.
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  if (!certificate) return Fail("Unable to parse certificate ", path);

  std::string output;
  for (const auto& field : kFields) {
    // A field that was not asked for is skipped, so without any field option nothing is printed
    // and the status is still 0.
    const Value value = given.count(field.option) != 0 ? field.read(certificate.get()) : std::nullopt;
    if (!value) continue;
    std::cout << field.label << *value << "\n";
    // The file gets the bare value: "Subject=scada" on the screen is "scada" in the file.
    output += *value + "\n";
  }
  return output_path.empty() || WriteOutput(output_path, output) ? 0 : Fail("Unable to write: ", output_path);
}

}  // namespace

int main(int argc, char** argv) {
  const po::options_description options = Options();
  po::variables_map given;
  try {
    // Storing also fills in the defaults, which is why Report can read "output" and "certificate"
    // without asking whether they were given.
    po::store(po::parse_command_line(argc, argv, options), given);
  } catch (const std::exception& error) {
    std::cout << "Error: " << error.what() << "\n";
    return 1;
  }

  // Help wins over version, and either one keeps the certificate from being read.
  if (given.count("help") != 0) {
    std::cout << options << "\n";
  } else if (given.count("version") != 0) {
    std::cout << "Version: cert-tool v1.1.0\n";
  } else {
    return Report(given);
  }
  return 0;
}
