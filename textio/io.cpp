#include "textio/io.hpp"

#include <cerrno>
#include <cstring>

namespace textio {

std::string IoError::line() const {
    return "channel: unit " + std::to_string(unit) + ", file " + file + ": " + what;
}

void stop(std::string message) { throw Stop{std::move(message), false}; }

void stop_silent() { throw Stop{std::string(), true}; }

namespace {
Capture* g_capture = nullptr;
}

class StdoutSink : public Sink {
public:
    void line(std::string_view text) override {
        if (g_capture) {
            g_capture->text_.append(text);
            g_capture->text_.push_back('\n');
            return;
        }
        std::string s(text);
        s.push_back('\n');
        if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size() || std::fflush(stdout) != 0)
            throw IoError{6, "standard output", std::string("write failed: ") + std::strerror(errno)};
    }
};

Sink& out() {
    static StdoutSink sink;
    return sink;
}

void flush_stdout() { std::fflush(stdout); }

Capture::Capture() : prev_(g_capture) { g_capture = this; }
Capture::~Capture() { g_capture = prev_; }

OutFile::OutFile(int unit, std::string path) : unit_(unit), path_(std::move(path)), f_(nullptr) {
    if (path_.find('\0') != std::string::npos) {
        fail("cannot create the file: its name holds a zero character");
    }
    f_ = std::fopen(path_.c_str(), "w");
    if (!f_) fail(std::string("cannot create the file: ") + std::strerror(errno));
}

OutFile::~OutFile() {
    if (f_) std::fclose(f_);
}

void OutFile::fail(const std::string& what) { throw IoError{unit_, path_, what}; }

void OutFile::line(std::string_view text) {
    if (!f_) fail("write to a closed file");
    if (std::fwrite(text.data(), 1, text.size(), f_) != text.size() || std::fputc('\n', f_) == EOF)
        fail(std::string("write failed: ") + std::strerror(errno));
}

void OutFile::close() {
    if (!f_) return;
    std::FILE* f = f_;
    f_ = nullptr;
    bool bad = std::ferror(f) != 0;
    int err = errno;
    if (std::fclose(f) != 0 || bad) {
        if (!bad) err = errno;
        fail(std::string("write failed: ") + std::strerror(err));
    }
}

std::string file_name(std::string_view joined) {
    std::size_t n = joined.size();
    while (n > 0 && joined[n - 1] == ' ') --n;
    return std::string(joined.substr(0, n));
}

}  // namespace textio
