/* How a client makes the port sharing server: by its ProgID, in any server context, asked for
 * ISerialPorts. Header-only, for programs that know the server by its interfaces alone. */
#ifndef QX_PORTSHARE_SERIALPORTSCLIENT_H
#define QX_PORTSHARE_SERIALPORTSCLIENT_H

#include "multipellin.h"

#include "com/objbase.h"

/* The server's ISerialPorts, or null with the HRESULT of the step that failed. */
inline HRESULT CreateSerialPortsByProgId(ISerialPorts** ports)
{
    // Any server, in-process or not.
    constexpr DWORD kServerContext = 0x17;
    *ports = nullptr;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(MULTIPELLIN_SERIALPORTS_PROGID, &clsid);
    if (FAILED(hr))
        return hr;
    IUnknown* unknown = nullptr;
    hr = CoCreateInstance(clsid, nullptr, kServerContext, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr))
        return hr;
    hr = unknown->QueryInterface(IID_ISerialPorts, reinterpret_cast<void**>(ports));
    unknown->Release();
    return hr;
}

#endif
