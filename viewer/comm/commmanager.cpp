/*
 * Returns a copy of the default station under its lock, and hands out one manager for the process,
 * made on first use.
 */
#include "comm/commmanager.h"

CString CComManager::GetDefaultSorvikStation() const
{
    std::lock_guard<std::mutex> guard(m_stationLock);
    return m_defaultSorvikStation;
}

void CComManager::SetDefaultSorvikStation(const CString& name)
{
    std::lock_guard<std::mutex> guard(m_stationLock);
    m_defaultSorvikStation = name;
}

CComManager& ComManagerInstance()
{
    static CComManager manager;
    return manager;
}
