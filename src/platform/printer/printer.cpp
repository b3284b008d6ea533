#include "platform/printer/printer.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/files/stream_sink.h"
#include "platform/process/process.h"

namespace {

// Replaces the print service (tests); null while the service is used.
dos::detail::PrinterOpen replacedOpen = nullptr;

// The print service's client library, loaded when the envelope is first printed: it brings some
// thirty libraries (TLS, Kerberos, D-Bus, ...) whose loading would otherwise cost every run
// several milliseconds. Without it the printer is simply not ready.
// clang-format off
#define WM_CUPS_FUNCTIONS(X) \
    X(cupsAddOption) \
    X(cupsEncodeOptions2) \
    X(cupsEncryption) \
    X(cupsFreeDests) \
    X(cupsFreeOptions) \
    X(cupsGetNamedDest) \
    X(cupsGetOption) \
    X(cupsGetResponse) \
    X(cupsLastError) \
    X(cupsLastErrorString) \
    X(cupsSendRequest) \
    X(cupsServer) \
    X(cupsUser) \
    X(cupsWriteRequestData) \
    X(httpAssembleURIf) \
    X(httpClose) \
    X(httpConnect2) \
    X(httpError) \
    X(httpGetFd) \
    X(httpSetTimeout) \
    X(ippAddString) \
    X(ippDelete) \
    X(ippNewRequest) \
    X(ippPort)
// clang-format on

struct CupsLibrary {
#define WM_CUPS_POINTER(name) decltype(&::name) name = nullptr;
    WM_CUPS_FUNCTIONS(WM_CUPS_POINTER)
#undef WM_CUPS_POINTER
};

// The library's functions, or null when it cannot be loaded whole.
const CupsLibrary* cupsLibrary() {
    static const CupsLibrary* loaded = []() -> const CupsLibrary* {
        void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        static CupsLibrary lib;
        bool whole = true;
#define WM_CUPS_RESOLVE(name)                                               \
    lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    whole = whole && lib.name != nullptr;
        WM_CUPS_FUNCTIONS(WM_CUPS_RESOLVE)
#undef WM_CUPS_RESOLVE
        return whole ? &lib : nullptr;
    }();
    return loaded;
}

const CupsLibrary* cups = nullptr;  // set by openPrintService before any call through it

// Says on standard error, at the end, why the envelope was not printed (the status becomes 1).
void notPrinted(const std::string& why) {
    dos::reportFailure("the envelope was not printed: " + why);
}

// The print service's own words for its last error.
std::string serviceError() {
    const char* text = cups->cupsLastErrorString();
    return text != nullptr && *text != '\0' ? text : "no reason given";
}

// How long the print service may take to accept the connection and to answer each step.
constexpr int kConnectMsec = 4000;
constexpr double kAnswerSeconds = 4.0;

// Job options for a service that renders the text itself: 7 lines and 12 characters per inch
// inside half-inch margins give 70 lines of 90 characters on US Letter (more on A4), so the
// sheet's 80-column rows never wrap and its 60 lines fit one page. The line end after the
// closing form feed would open a second, empty page; page-ranges keeps only the first. A raw
// queue ignores them all and passes the bytes through.
const char* const kJobOptions[][2] = {
    {"lpi", "7"},        {"cpi", "12"},        {"page-top", "36"},   {"page-bottom", "36"},
    {"page-left", "36"}, {"page-right", "36"}, {"page-ranges", "1"},
};

// Sockets of the jobs being sent, for the signal hook. A slot holds -1 when free. Only plain
// stores and shutdown(2) touch them in the hook, both safe in a signal handler.
constexpr int kMaxJobs = 4;
volatile sig_atomic_t jobSockets[kMaxJobs] = {-1, -1, -1, -1};
volatile sig_atomic_t jobsCancelled = 0;
bool hookRegistered = false;

// A signal is ending the process: cut every job's connection before its document is complete.
// The scheduler creates a job only once the whole request has arrived, so an interrupted one is
// dropped and nothing reaches the printer.
void cancelOpenJobs() {
    jobsCancelled = 1;
    for (int i = 0; i < kMaxJobs; ++i) {
        const int fd = jobSockets[i];
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
}

int claimSlot(int fd) {
    for (int i = 0; i < kMaxJobs; ++i) {
        if (jobSockets[i] < 0) {
            jobSockets[i] = fd;
            return i;
        }
    }
    return -1;
}

// One print job on the default destination, sent as a single Print-Job request whose document
// is streamed in chunks; the request is completed only by close().
class CupsSink : public dos::detail::Sink {
  public:
    CupsSink(http_t* http, std::string resource, int slot)
        : http_(http), resource_(std::move(resource)), slot_(slot) {}
    ~CupsSink() override { abandon(); }

    bool write(const char* data, size_t length) override {
        if (http_ == nullptr || failed_ || jobsCancelled) return false;
        if (length == 0) return true;
        wrote_ = true;
        if (cups->cupsWriteRequestData(http_, data, length) != HTTP_STATUS_CONTINUE) failed_ = true;
        return !failed_;
    }

    int close() override {
        if (http_ == nullptr) return -1;
        if (failed_ || jobsCancelled) {
            // A signal's end says nothing more; a failed send says why.
            if (!jobsCancelled) notPrinted("the print service stopped taking the job");
            abandon();
            return -1;
        }
        if (!wrote_) {
            // The user cancelled the print before its first row: no job, and no failure.
            abandon();
            return 0;
        }
        ipp_t* response = cups->cupsGetResponse(http_, resource_.c_str());
        const bool ok = response != nullptr && cups->cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
        if (!ok) notPrinted("the print service refused the job: " + serviceError());
        cups->ippDelete(response);
        release();
        return ok ? 0 : -1;
    }

  private:
    // Drops the connection without completing the request, so no job is created.
    void abandon() {
        if (http_ == nullptr) return;
        ::shutdown(cups->httpGetFd(http_), SHUT_RDWR);
        release();
    }
    void release() {
        if (slot_ >= 0) jobSockets[slot_] = -1;
        slot_ = -1;
        cups->httpClose(http_);
        http_ = nullptr;
    }

    http_t* http_;
    std::string resource_;
    int slot_;
    bool failed_ = false;
    bool wrote_ = false;  // a byte of the document was sent
};

// Why the destination cannot take the envelope now, or empty: it refuses jobs
// ("printer-is-accepting-jobs" false) or its queue is paused ("printer-state" 5, stopped).
std::string unusable(const cups_dest_t* dest) {
    const char* accepting =
        cups->cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    if (accepting != nullptr && std::string(accepting) == "false")
        return std::string("the destination '") + dest->name + "' does not accept jobs";
    const char* state = cups->cupsGetOption("printer-state", dest->num_options, dest->options);
    if (state != nullptr && std::string(state) == "5")
        return std::string("the destination '") + dest->name + "' is paused";
    return "";
}

std::unique_ptr<dos::detail::Sink> openPrintService() {
    cups = cupsLibrary();
    if (cups == nullptr) {
        notPrinted("the print service's client library (libcups.so.2) cannot be loaded");
        errno = ENODEV;  // no print service client on this machine
        return nullptr;
    }
    http_t* http = cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC,
                                      cups->cupsEncryption(), 1, kConnectMsec, nullptr);
    if (http == nullptr) {
        notPrinted(std::string("no print service answers at ") + cups->cupsServer());
        errno = EHOSTDOWN;  // no print service answers
        return nullptr;
    }
    cups->httpSetTimeout(http, kAnswerSeconds, nullptr, nullptr);

    cups_dest_t* dest = cups->cupsGetNamedDest(http, nullptr, nullptr);
    // Without a destination: none is the default, or the service did not answer in time.
    std::string why;
    if (dest != nullptr)
        why = unusable(dest);
    else if (const int error = cups->httpError(http); error != 0)
        why = std::string("the print service at ") + cups->cupsServer() +
              " did not answer: " + std::strerror(error);
    else
        why = "the print service has no default destination";
    if (!why.empty()) {
        notPrinted(why);
        const int err = dest == nullptr ? ENODEV : EBUSY;
        cups->cupsFreeDests(dest == nullptr ? 0 : 1, dest);
        cups->httpClose(http);
        errno = err;
        return nullptr;
    }
    const std::string name = dest->name;
    cups->cupsFreeDests(1, dest);

    char uri[HTTP_MAX_URI];
    cups->httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                           cups->ippPort(), "/printers/%s", name.c_str());
    const std::string resource = "/printers/" + name;

    ipp_t* request = cups->ippNewRequest(IPP_OP_PRINT_JOB);
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                       cups->cupsUser());
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "WORDMILL");
    cups->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                       CUPS_FORMAT_TEXT);
    int numOptions = 0;
    cups_option_t* options = nullptr;
    for (const auto& o : kJobOptions)
        numOptions = cups->cupsAddOption(o[0], o[1], numOptions, &options);
    cups->cupsEncodeOptions2(request, numOptions, options, IPP_TAG_JOB);
    cups->cupsFreeOptions(numOptions, options);

    // Length 0: the document follows in chunks as the stream writes it.
    const http_status_t status = cups->cupsSendRequest(http, request, resource.c_str(), 0);
    cups->ippDelete(request);
    if (status != HTTP_STATUS_CONTINUE) {
        notPrinted("the print service refused the job: " + serviceError());
        cups->httpClose(http);
        errno = EIO;
        return nullptr;
    }

    if (!hookRegistered) {
        dos::atSignalExit(cancelOpenJobs);
        hookRegistered = true;
    }
    return std::make_unique<CupsSink>(http, resource, claimSlot(cups->httpGetFd(http)));
}

}  // namespace

namespace dos::detail {

std::unique_ptr<Sink> openPrinterSink() {
    return replacedOpen != nullptr ? replacedOpen() : openPrintService();
}

void setPrinterOpen(PrinterOpen open) {
    replacedOpen = open;
}

}  // namespace dos::detail
