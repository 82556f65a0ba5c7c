// Pages: the default station of a page, and the stations the unit calls, hangs up and
// downloads (the `defaultstation` and `remote` lines of the unit description).
#include "webpages.h"
#include "webrecords.h"

namespace unitsim {

namespace {

// Serves the station pages, all of them GET or HEAD only: the default station for a form path, and
// the outcome of calling, hanging up or downloading a named remote. GetDefaultStation searches the
// setup's default stations. CallStation and DownloadDb share RemotePage, which checks the query
// and lets a queued ErrorText fault answer first. It then replies with the remote's configured
// error text, where empty means success. Replies use the record pages' form, a 32-bit length
// followed by code-page text.
bool OnlyGet(CWebContext& context, CWebReply& reply)
{
    if (context.Request().method == "GET" || context.Request().method == "HEAD")
        return true;
    PlainReply(reply, 405, "Method Not Allowed");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return false;
}

void TextReply(CWebReply& reply, std::string_view text)
{
    CWebReplyWriter out;
    out.ReplyString(text);
    reply.status = 200;
    reply.contentType = "application/octet-stream";
    reply.body = std::move(out.Bytes());
}

void GetDefaultStation(CWebContext& context, CWebReply& reply)
{
    if (!OnlyGet(context, reply))
        return;
    std::optional<std::string> path = context.QueryValue("path");
    if (!path) {
        PlainReply(reply, 400, "Bad Request: no path");
        return;
    }
    const CWebDefaultStation* any = nullptr;
    for (const CWebDefaultStation& station : context.Web().defaultStations) {
        // An exact path wins even after an entry without a path. The first entry without a path is
        // the fallback: with {none, "A"} and {"/x", "B"}, path /x gives "B" and path /y gives "A".
        if (station.path == *path) {
            TextReply(reply, station.name);
            return;
        }
        if (!station.path && !any)
            any = &station;
    }
    // 404 only when nothing matches and no entry lacks a path.
    if (!any) {
        PlainReply(reply, 404, "Not Found");
        return;
    }
    TextReply(reply, any->name);
}

// Calls, hangs up or downloads the station of the query: the reply is the error text, empty
// when done.
void RemotePage(CWebContext& context, CWebReply& reply, bool mayDisconnect)
{
    if (!OnlyGet(context, reply))
        return;
    std::optional<std::string> station = context.QueryValue("station");
    if (!station || station->empty()) {
        PlainReply(reply, 400, "Bad Request: no station");
        return;
    }
    // Only the call page may carry disconnect, and then only as "1". The download page refuses any
    // disconnect.
    if (std::optional<std::string> disconnect = context.QueryValue("disconnect");
        disconnect && (!mayDisconnect || *disconnect != "1")) {
        PlainReply(reply, 400, "Bad Request: disconnect=" + *disconnect);
        return;
    }
    if (auto fault = context.PageFault(); fault && fault->kind == HttpFaultKind::ErrorText) {
        TextReply(reply, fault->text);
        return;
    }
    for (const CWebRemote& remote : context.Web().remotes) {
        if (remote.name == *station) {
            // A remote without an error answers empty text, meaning done.
            TextReply(reply, remote.error.value_or(std::string()));
            return;
        }
    }
    // An unknown station is reported in the text with status 200.
    TextReply(reply, "unknown station " + *station);
}

void CallStation(CWebContext& context, CWebReply& reply)
{
    RemotePage(context, reply, true);
}

void DownloadDb(CWebContext& context, CWebReply& reply)
{
    RemotePage(context, reply, false);
}

} // namespace

std::vector<CWebPage> StationPages()
{
    return {
        {"/system/getdefaultstation.bin", false, GetDefaultStation},
        {"/system/callstation.bin", false, CallStation},
        {"/system/downloaddb.bin", false, DownloadDb},
    };
}

} // namespace unitsim
