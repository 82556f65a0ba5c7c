/*
 * Carries out two driver-mode requests of value controls on the engine thread. The presentation
 * request gets the tag's wanted texts from the driver in a single call and writes "?" into each
 * wanted text when that call fails. It reads the raw value with a separate call and records
 * whether the value text is a number, so that ShownValueText can show it with the operator's
 * decimal sign. The string request bounds its length and can follow a pointer register to the
 * text's address. It then reads the text according to its kind through the engine, turning any
 * driver exception into the request's error code.
 */
#include "framework/commrequestread.h"

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/pellinexception.h"
#include "value/valueaddress.h"
#include "operatornumber.h"

#include "base/lasterror.h"
#include "com/variant.h"

#include <algorithm>
#include <cstring>
#include <string>

CReadPresentationParams::CReadPresentationParams(HWND owner, WORD address, DWORD addressClass,
                                                 BOOL wantShortText, BOOL wantLongText, BOOL wantValueText,
                                                 BOOL wantRawValue, DWORD rawValue)
    : CCommRequest(owner), m_address(address), m_addressClass(addressClass), m_rawValue(rawValue)
{
    // The four BOOLs fold into the low four bits of m_wanted, and the upper bits start clear.
    m_wanted = BYTE((wantShortText ? kWantShortText : 0) | (wantLongText ? kWantLongText : 0) |
                    (wantValueText ? kWantValueText : 0) | (wantRawValue ? kWantRawValue : 0));
}

void CReadPresentationParams::Execute()
{
    const SPellinDriver& driver = PellinDriver();
    const BYTE slave = m_unitStation;
    // The record is zeroed and sized before the call, so its VARIANT fields start as VT_EMPTY. The
    // clears at the end then have nothing to free when the call failed before writing them.
    PellinPresentationParams record;
    memset(&record, 0, sizeof(record));
    record.size = sizeof(record);
    // Only the wanted texts are asked for, each with its own mask bit. A request for the raw value
    // alone sends a mask of 0.
    uint32_t mask = 0;
    if (m_wanted & kWantShortText)
        mask |= 0x10;
    if (m_wanted & kWantLongText)
        mask |= 0x04;
    if (m_wanted & kWantValueText)
        mask |= 0x200;
    const bool ok = driver.PellinReadPresentationParams(m_handle, slave, m_address, m_addressClass != 0, mask,
                                                        &record, 0) != 0;
    // The driver's text fields need not be terminated: strnlen stops at the field's size, so a
    // full field is taken whole without reading past it.
    auto text = [](const char* field, size_t size) {
        return CString(std::string(field, strnlen(field, size)).c_str());
    };
    // A failed presentation call leaves m_error unchanged; each wanted text becomes "?" instead.
    if (m_wanted & kWantShortText)
        m_shortText = ok ? text(record.text4, sizeof(record.text4)) : CString("?");
    if (m_wanted & kWantLongText)
        m_longText = ok ? text(record.text2, sizeof(record.text2)) : CString("?");
    if (m_wanted & kWantValueText) {
        m_valueText = ok ? text(record.valueText, sizeof(record.valueText)) : CString("?");
        const VARTYPE kind = record.value.vt;
        // The value text counts as a number only when the call succeeded, the address class is
        // nonzero and the value came back as VT_R4 or VT_R8. Any other value text is shown exactly
        // as the driver wrote it.
        m_valueTextIsNumber = ok && m_addressClass != 0 && (kind == VT_R4 || kind == VT_R8);
    }
    // The raw value uses the address class as the driver's read class. On failure m_rawValue keeps
    // the value given to the constructor, and m_error takes the last error.
    if (m_wanted & kWantRawValue) {
        int32_t value = 0;
        if (driver.PellinReadAbsolute(m_handle, slave, int32_t(m_addressClass), m_address, 1, &value, 0) == 1)
            m_rawValue = DWORD(value);
        else
            SetStatusFromLastError();
    }
    // The casts assume the driver's variant has VARIANT's layout, and the assertion checks at
    // least its size before VariantClear frees what the driver put into the three fields.
    static_assert(sizeof(PellinVariant) == sizeof(VARIANT), "the record carries VARIANTs");
    VariantClear(reinterpret_cast<VARIANT*>(&record.value));
    VariantClear(reinterpret_cast<VARIANT*>(&record.lowLimit));
    VariantClear(reinterpret_cast<VARIANT*>(&record.highLimit));
}

CString CReadPresentationParams::ShownValueText() const
{
    // Text that is not a number passes through unchanged.
    if (!m_valueTextIsNumber)
        return m_valueText;
    return CString(OperatorNumberShown(m_valueText.GetString()).c_str());
}

CReadStringCommRequest::CReadStringCommRequest(HWND owner, DWORD textKind, WORD address, BOOL indirect,
                                               DWORD length)
    : CCommRequest(owner), m_textKind(textKind), m_address(address), m_indirect(indirect), m_length(length)
{
}

void CReadStringCommRequest::Execute()
{
    const BYTE slave = m_unitStation;
    // A length from a form or a container: bounded before it sizes a buffer.
    const int length = int(std::min(m_length, kMaxStringRequestLength));
    // Both the pointer read and the text reads throw through ThrowPellinErrorIfFailed, and the
    // catch turns the driver's code into m_error, so a failure at any step ends the request with
    // that code.
    try {
        WORD address = m_address;
        // When the text is indirect, the register at m_address holds the text's address and only
        // its low 16 bits are used. That address is checked against the text's kind and bounded
        // length, and if it is not classified as a register, nothing is read.
        if (m_indirect) {
            int32_t pointer = 0;
            ThrowPellinErrorIfFailed(
                PellinDriver().PellinReadAbsolute(m_handle, slave, 1, address, 1, &pointer, 0));
            address = WORD(pointer);
            if (ClassifyPointedAddress(LONG(address), TextKindShape(LONG(m_textKind), LONG(length))) !=
                EValueAddress::Register) {
                m_pointsNowhere = true;
                m_error = kRequestBadAddress;
                return;
            }
        }
        // A kind other than 253, 254 or 255 reads nothing, leaving m_text as it was and m_error at
        // kRequestOk.
        switch (m_textKind) {
        case 253:
            ThrowPellinErrorIfFailed(m_engine->ReadText(m_handle, slave, address, m_text, length));
            break;
        case 254:
            ThrowPellinErrorIfFailed(m_engine->ReadStringAsWords(m_handle, slave, address, m_text, length));
            break;
        case 255: {
            // Kind 255 ignores the length and reads into a fixed, zeroed 256-byte buffer, so at
            // most that buffer's contents become the text.
            char buffer[256] = {};
            ThrowPellinErrorIfFailed(m_engine->ReadStringAbsolute(m_handle, slave, address, buffer, sizeof(buffer)));
            m_text = buffer;
            break;
        }
        default:
            break;
        }
    } catch (CPellinException& e) {
        m_error = StatusFromDriverError(e.m_errorCode);
    }
}
