// A program that knows the server only by its ProgID: it links the component layer alone.
//   client HOST ADDR  -> "created hr=..." "open hr=..." "value=N"
#include "multipellin.h"

#include "com/objbase.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(MULTIPELLIN_SERIALPORTS_PROGID, &clsid);
    printf("progid hr=0x%08X\n", unsigned(hr));
    ISerialPorts* ports = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISerialPorts,
                          reinterpret_cast<void**>(&ports));
    printf("created hr=0x%08X\n", unsigned(hr));
    if (FAILED(hr))
        return 1;
    BSTR host = BstrFromUtf8(argv[1]);
    ISerialPort* port = nullptr;
    hr = ports->OpenSocket(host, &port);
    SysFreeString(host);
    printf("open hr=0x%08X\n", unsigned(hr));
    if (SUCCEEDED(hr)) {
        LONG value = -1;
        hr = port->Read(1, 1, atoi(argv[2]), &value);
        printf("read hr=0x%08X value=%d\n", unsigned(hr), int(value));
        port->Release();
    }
    ports->Release();
    fflush(stdout);
    return 0;
}
