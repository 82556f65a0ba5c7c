/* The pages of the unit's web server: a table of paths and handlers, one file per family of
 * pages (web_*.cpp), all listed in WebPages(), as the request handlers are in UnitHandlers().
 *
 * A handler runs on the connection's own thread and fills a CWebReply; the server sends it
 * (with the faults queued for its path). It reaches the unit's memory through the context,
 * which holds the memory's lock from the first Model() call to the end of the handler. */
#ifndef QX_UNITSIM_WEBPAGES_H
#define QX_UNITSIM_WEBPAGES_H

#include "httpfaults.h"
#include "httpreader.h"
#include "unitmodel.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace unitsim {

struct CWebReply
{
    int status = 200;
    std::string contentType = "application/octet-stream";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // Location...
};

class CHttpServer;

class CWebContext
{
public:
    CWebContext(CHttpServer& server, const CHttpMessage& request, std::mutex& modelMutex, CUnitModel& model,
                CWebSetup web)
        : m_server(server), m_request(request), m_modelMutex(modelMutex), m_model(model),
          m_web(std::move(web))
    {
    }

    const CHttpMessage& Request() const { return m_request; }
    // The unit's memory, locked until the handler returns.
    CUnitModel& Model();
    // The forms folder and start form in force (a --forms option beats the unit description).
    const CWebSetup& Web() const { return m_web; }
    // The ErrorText or BadVarType fault queued for this page, used up by asking; none when
    // none is queued. A page that carries records asks once per request.
    std::optional<CHttpFault> PageFault();
    // A query value, percent-decoded ('+' stays '+'); none when the name is absent or its
    // value does not decode.
    std::optional<std::string> QueryValue(std::string_view name) const;

private:
    CHttpServer& m_server;
    const CHttpMessage& m_request;
    std::mutex& m_modelMutex;
    CUnitModel& m_model;
    std::unique_lock<std::mutex> m_lock;
    CWebSetup m_web;
};

using WebHandler = std::function<void(CWebContext& context, CWebReply& reply)>;

struct CWebPage
{
    std::string path; // percent-decoded; with `prefix`, every path that starts with it
    bool prefix = false;
    WebHandler handler;
};

// Every family's pages. An exact path beats a prefix; a longer prefix beats a shorter one.
std::vector<CWebPage> WebPages();

// The families (one file each).
std::vector<CWebPage> FormsPages();      // web_forms.cpp: the forms folder under "/"
std::vector<CWebPage> RecordPages();     // web_records.cpp: tag values written and read by records
std::vector<CWebPage> StationPages();    // web_stations.cpp: default station, station calls, downloads
std::vector<CWebPage> OrvaneCommPages(); // web_orvanecomm.cpp: the control module's HTTP cycle

class CWebRecordReader;
class CWebReplyWriter;
struct CWebValue;

// Runs a record page: POST only, its record read whole (else 400), the reply from `answer`.
using RecordAnswer = std::function<void(CWebRecordReader& record, CWebReplyWriter& out)>;
void RunRecordPage(CWebContext& context, CWebReply& reply, const RecordAnswer& answer);
// A web tag's value as the record pages answer it (the memory locked by the caller).
CWebValue ReadWebTag(const CUnitModel& unit, const CWebTag& tag);

// A reply of a status with a short plain text.
void PlainReply(CWebReply& reply, int status, const std::string& text);

} // namespace unitsim

#endif
