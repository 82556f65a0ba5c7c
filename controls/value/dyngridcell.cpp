/*
 * Copies a cell member by member, since its VARIANT, owned presentation texts and atomic read
 * words cannot be copied plainly, and marks a cell's two read words due.
 */
#include "value/dyngridcell.h"

CCell& CCell::operator=(const CCell& other)
{
    if (this == &other)
        return *this;
    // The old value is released first; a copy that fails leaves the value empty, not half made.
    VariantClear(&value);
    if (FAILED(VariantCopy(&value, &other.value)))
        VariantInit(&value);
    formatString = other.formatString;
    timeStamp = other.timeStamp;
    valueTick = other.valueTick;
    format = other.format;
    status = other.status;
    type = other.type;
    writeLevel = other.writeLevel;
    checkRange = other.checkRange;
    rangeMin = other.rangeMin;
    rangeMax = other.rangeMax;
    choices = other.choices;
    choicesOver = other.choicesOver;
    checkLength = other.checkLength;
    lengthMax = other.lengthMax;
    terminalValid = other.terminalValid;
    terminalValue = other.terminalValue;
    terminalPointed = other.terminalPointed;
    terminalHasTexts = other.terminalHasTexts;
    terminalDecimals = other.terminalDecimals;
    terminalTexts[0] = other.terminalTexts[0];
    terminalTexts[1] = other.terminalTexts[1];
    terminalAnswer = other.terminalAnswer;
    terminalOver = other.terminalOver;
    unit = other.unit;
    description = other.description;
    formatting = other.formatting;
    httpTagId = other.httpTagId;
    // Each copy owns texts of its own, so two cells never share one.
    texts = other.texts ? std::make_unique<PresentationTexts>(*other.texts) : nullptr;
    doCommunication = other.doCommunication;
    doPolling = other.doPolling;
    // Atomics have no copy assignment: each word takes the other's current value.
    readPending.store(other.readPending.load());
    refreshDue.store(other.refreshDue.load());
    address = other.address;
    indirect = other.indirect;
    serial = other.serial;
    return *this;
}

void CCell::MakeReadDue()
{
    // Each word goes from 0 to 1 only; expected is reset because a failed exchange writes the
    // word's value into it.
    LONG expected = 0;
    readPending.compare_exchange_strong(expected, 1);
    expected = 0;
    refreshDue.compare_exchange_strong(expected, 1);
}
