/*
 * Sends one file per libcurl transfer, as a multipart form over HTTP or as a plain upload over
 * FTP. MakeUploadThread picks the class by protocol. The shared UploadFile sets the common
 * options, lets Prepare add those of the protocol, runs the transfer to its end and asks IsDone
 * what the response code means for the file. Both protocols read from the open file that
 * UploadFile is given, so size and content come from the same file.
 */
#include <sys/stat.h>

#include <cstring>
#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Infos.hpp>
#include <curlpp/Options.hpp>
#include <curlpp/cURLpp.hpp>
#include <set>

#include "quorin/log/log.hpp"
#include "upload_thread.hpp"

namespace cloud_uplink {
namespace {

namespace options = curlpp::options;

bool IsSuccess(long code) { return code >= 200 && code <= 299; }

// What the HTTP and the FTP upload have in common: one libcurl transfer per file.
class CurlUploadThread : public IUploadThread {
 public:
  using IUploadThread::IUploadThread;

 private:
  // False when the file cannot be sent.
  virtual bool Prepare(curlpp::Easy& transfer, const std::string& name, std::int64_t duid, std::FILE* file) = 0;
  // Asked only after a transfer that ran without an exception; true means that the file needs no
  // further attempt.
  virtual bool IsDone(long code) const = 0;

  bool UploadFile(const std::string& name, std::int64_t duid, std::FILE* file) final {
    QLOG_INFO(kUploadPrefix) << "Uploading file: " << PathOf(name);
    try {
      curlpp::Easy transfer;
      // Without this libcurl may use SIGALRM for its timeouts, which does not go well with several
      // threads.
      transfer.setOpt(options::NoSignal(true));
      transfer.setOpt(options::SslVerifyPeer(settings().tls_verify));
      transfer.setOpt(options::SslVerifyHost(settings().tls_verify ? 2 : 0));
      // Swallows the response body, which libcurl would otherwise write to standard output. Any
      // other count than the one received would abort the transfer.
      transfer.setOpt(options::WriteFunction([](char*, std::size_t size, std::size_t count) { return size * count; }));
      if (!Prepare(transfer, name, duid, file)) return false;
      transfer.perform();
      return IsDone(curlpp::infos::ResponseCode::get(transfer));
    } catch (const std::logic_error& error) {
      QLOG_ERROR(kUploadPrefix) << "Logic error: " << error.what();
    } catch (const std::runtime_error& error) {
      QLOG_ERROR(kUploadPrefix) << "Runtime error: " << error.what();
    }
    return false;
  }
};

// A read error after some bytes first returns those bytes; the next call then gets 0 with the
// error flag still set and aborts. A plain 0 means the end of the file.
std::size_t ReadPart(char* buffer, std::size_t size, std::size_t count, void* file) {
  const std::size_t got = std::fread(buffer, 1, size * count, static_cast<std::FILE*>(file));
  return got == 0 && std::ferror(static_cast<std::FILE*>(file)) ? CURL_READFUNC_ABORT : got;
}

// Lets libcurl rewind the file when it has to send the form again, for instance after a login
// round or a redirect.
int SeekPart(void* file, curl_off_t offset, int origin) {
  return ::fseeko(static_cast<std::FILE*>(file), offset, origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

class HTTPUploadThread : public CurlUploadThread {
 public:
  using CurlUploadThread::CurlUploadThread;

 private:
  bool Prepare(curlpp::Easy& transfer, const std::string& name, std::int64_t duid, std::FILE* file) override {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) return false;
    transfer.setOpt(options::Url(settings().host));
    // Limits the whole transfer, not a single step; libcurl takes 0 as no limit.
    transfer.setOpt(options::Timeout(settings().log_url_timeout_sec));

    // The file part is read from the file that was checked, not opened again by its name.
    form_.reset(curl_mime_init(transfer.getHandle()));
    curl_mimepart* part = curl_mime_addpart(form_.get());
    curl_mime_name(part, "duid");
    // libcurl copies this text, so the temporary string may go at once.
    curl_mime_data(part, std::to_string(duid).c_str(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(form_.get());
    curl_mime_name(part, "file");
    curl_mime_filename(part, name.c_str());
    curl_mime_data_cb(part, status.st_size, ReadPart, SeekPart, nullptr, file);
    return curl_easy_setopt(transfer.getHandle(), CURLOPT_MIMEPOST, form_.get()) == CURLE_OK;
  }

  // 204 and 413 both give true: the first was accepted, the second will be refused again. 302, 429
  // and 503 give false.
  bool IsDone(long code) const override {
    QLOG(IsSuccess(code) ? quorin::log::kDebug : quorin::log::kError, kUploadPrefix) << "Response (" << code << ")";
    // These speak of the login, the URL or the moment. Any other 4xx refuses this file, and would do so for ever.
    static const std::set<long> kNotAboutTheFile = {401, 403, 404, 405, 407, 408, 429};
    return IsSuccess(code) || (code >= 400 && code <= 499 && !kNotAboutTheFile.contains(code));
  }

  // libcurl keeps only a pointer to the form, so it has to outlive Prepare and last through
  // perform().
  std::unique_ptr<curl_mime, void (*)(curl_mime*)> form_{nullptr, curl_mime_free};
};

class FTPUploadThread : public CurlUploadThread {
 public:
  using CurlUploadThread::CurlUploadThread;

 private:
  bool Prepare(curlpp::Easy& transfer, const std::string& name, std::int64_t, std::FILE* file) override {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) {
      // Taken before the log statement, whose own calls could change errno.
      const char* reason = std::strerror(errno);
      QLOG_ERROR(kUploadPrefix) << "Couldn't open '" << PathOf(name) << "': " << reason;
      return false;
    }
    // Escaping keeps a character such as '#' or '?' in the name from ending the path of the URL.
    transfer.setOpt(options::Url(settings().host + "/" + curlpp::escape(name)));
    transfer.setOpt(options::Upload(true));
    transfer.setOpt(options::ReadFile(file));
    transfer.setOpt(curlpp::OptionTrait<curl_off_t, CURLOPT_INFILESIZE_LARGE>(status.st_size));

    // A large file on a slow link may take as long as it needs, but no step may stand still.
    const long timeout = settings().log_url_timeout_sec;
    transfer.setOpt(options::ConnectTimeout(timeout));
    transfer.setOpt(curlpp::OptionTrait<long, CURLOPT_SERVER_RESPONSE_TIMEOUT>(timeout));
    transfer.setOpt(options::LowSpeedLimit(1));
    // With a timeout of 30, the transfer ends once it has stayed below 1 byte per second for 30
    // seconds.
    transfer.setOpt(options::LowSpeedTime(timeout));
    return true;
  }

  // The sorting of 4xx codes for HTTP does not fit here: FTP uses 4xx for passing failures. So
  // only a 2xx such as 226 settles the file.
  bool IsDone(long code) const override {
    QLOG_DEBUG(kUploadPrefix) << "Response (" << code << ")";
    return IsSuccess(code);
  }
};

}  // namespace

std::unique_ptr<IUploadThread> MakeUploadThread(boost::asio::io_context& io, const Settings& settings) {
  // Sets libcurl up once, at the first call and so before any transfer here, and keeps it until
  // the program exits.
  static const curlpp::Cleanup kLibrary;
  if (settings.protocol == TransmissionProtocol::kFtp || settings.protocol == TransmissionProtocol::kFtps) {
    return std::make_unique<FTPUploadThread>(io, settings);
  }
  return std::make_unique<HTTPUploadThread>(io, settings);
}

}  // namespace cloud_uplink
