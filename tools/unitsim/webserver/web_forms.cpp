// Pages: the forms folder. Its files are served under "/" (nothing outside it: no "..", no
// link that leads out), and "/" redirects to the start form.
#include "webpages.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unitsim {

namespace {

// Forms and their pictures are small; a bigger file is no form.
constexpr off_t MaxFormBytes = 16 * 1024 * 1024;

// Content type from the extension of the last path segment, any case: "/Logo.GIF" gives image/gif.
// "/a.b/file", whose dot lies in a directory, gives application/octet-stream.
std::string TypeOf(const std::string& path)
{
    static const std::pair<const char*, const char*> types[] = {
        {".htm", "text/html"}, {".html", "text/html"}, {".txt", "text/plain"},
        {".gif", "image/gif"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".png", "image/png"}, {".css", "text/css"},   {".js", "text/javascript"},
    };
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
        std::string extension = path.substr(dot);
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& [ext, type] : types) {
            if (extension == ext)
                return type;
        }
    }
    return "application/octet-stream";
}

// A location's path: each byte other than letters, digits, "-", "_", ".", "/" as %XX.
std::string EncodePath(std::string_view path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // "start form.htm" becomes "start%20form.htm"; isalnum is given an unsigned char, so bytes
        // above 127 are escaped too.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

// False for a path with a "." or ".." segment, a backslash, or an empty segment.
bool PlainPath(std::string_view path)
{
    if (path.find('\\') != std::string_view::npos)
        return false;
    // Scanning starts at 1, past the path's leading '/'. A trailing slash or "//" yields an empty
    // segment and is refused, as are "/a/../b" and "/./a".
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

void ServeForm(CWebContext& context, CWebReply& reply)
{
    const CHttpMessage& request = context.Request();
    if (request.method != "GET" && request.method != "HEAD") {
        PlainReply(reply, 405, "Method Not Allowed");
        reply.headers.emplace_back("Allow", "GET, HEAD");
        return;
    }
    const CWebSetup& web = context.Web();
    // "/" itself is not a file: it redirects to the encoded start form, or is 404 when none is
    // set.
    if (request.path == "/") {
        if (web.startForm.empty()) {
            PlainReply(reply, 404, "Not Found");
            return;
        }
        reply.status = 302;
        reply.contentType = "text/plain";
        reply.headers.emplace_back("Location", "/" + EncodePath(web.startForm));
        return;
    }
    if (web.formsDir.empty() || !PlainPath(request.path)) {
        PlainReply(reply, 404, "Not Found");
        return;
    }
    // Links inside the folder are fine; where the path lands must still be inside it.
    char root[PATH_MAX], file[PATH_MAX];
    // realpath resolves every link and ".." in both paths. If either does not exist, the reply is
    // 404.
    std::string wanted = web.formsDir + request.path;
    if (!::realpath(web.formsDir.c_str(), root) || !::realpath(wanted.c_str(), file)) {
        PlainReply(reply, 404, "Not Found");
        return;
    }
    // The trailing '/' keeps a sibling such as "/srv/forms2" from passing as inside "/srv/forms".
    // A root of "/" already ends in one.
    std::string inside = std::string(root) + (std::string_view(root) == "/" ? "" : "/");
    if (!std::string_view(file).starts_with(inside)) {
        PlainReply(reply, 404, "Not Found");
        return;
    }
    // O_NONBLOCK keeps open from hanging on a FIFO; S_ISREG then refuses anything but a regular
    // file.
    int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxFormBytes) {
        if (fd >= 0)
            ::close(fd);
        PlainReply(reply, 404, "Not Found");
        return;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // A read that stops early, at end of file or on error, sends only the bytes read so far.
    bytes.resize(done);
    reply.status = 200;
    reply.contentType = TypeOf(request.path);
    reply.body = std::move(bytes);
}

} // namespace

std::vector<CWebPage> FormsPages()
{
    // One prefix page on "/": it gets every path that no exact page or longer prefix claims.
    return {{"/", true, ServeForm}};
}

} // namespace unitsim
