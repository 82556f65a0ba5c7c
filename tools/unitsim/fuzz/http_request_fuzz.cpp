// The web server's request reader, fed what any client may send, in pieces of the sizes the
// input's first byte chooses: it never holds more than its bounds allow, every request it
// gives is within them, and the same bytes cut otherwise give the same requests.
#include "httpreader.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct CRun
{
    std::vector<std::string> requests; // method, target, path, body of each, joined
    int status = 0;                    // the error at the end; 0: none
};

CRun Read(const uint8_t* data, size_t size, size_t step)
{
    unitsim::CHttpLimits limits;
    limits.maxRequestLine = 512;
    limits.maxHeaderBytes = 2048;
    limits.maxHeaders = 16;
    limits.maxBody = 4096;
    unitsim::CHttpRequestReader reader(limits);
    CRun run;
    size_t fed = 0;
    for (;;) {
        unitsim::CHttpMessage message;
        int status = 0;
        auto result = reader.Next(message, &status);
        if (result == unitsim::CHttpRequestReader::Result::Error) {
            if (status < 400 || status > 505)
                abort();
            run.status = status;
            return run;
        }
        if (result == unitsim::CHttpRequestReader::Result::Complete) {
            if (message.body.size() > limits.maxBody || message.target.size() > limits.maxRequestLine ||
                message.headers.size() > limits.maxHeaders || message.path.empty() ||
                message.path[0] != '/' || message.path.find('\0') != std::string::npos)
                abort();
            run.requests.push_back(message.method + ' ' + message.target + ' ' + message.path + ' ' +
                                   message.body);
            continue;
        }
        if (reader.Buffered() > limits.maxHeaderBytes + limits.maxBody + 1)
            abort();
        if (fed == size)
            return run;
        size_t take = std::min({step, size - fed, reader.Room()});
        if (take == 0)
            abort(); // wants more and takes nothing: a connection would hang
        reader.Append(reinterpret_cast<const char*>(data) + fed, take);
        fed += take;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    size_t step = data[0] % 64 + 1;
    CRun whole = Read(data + 1, size - 1, size);
    CRun pieces = Read(data + 1, size - 1, step);
    if (whole.requests != pieces.requests || whole.status != pieces.status)
        abort();
    return 0;
}
