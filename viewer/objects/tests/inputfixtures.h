// A form of spinners, sliders and tick scales on the form stage with a view window: the
// objects make their control windows in it, the window routes the controls' scroll codes to
// their objects, and user input goes to the controls as a message loop hands it on.
#pragma once

#include "inputrecords.h"

#include "model/standin/stage.h"
#include "model/standin/viewwindow.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

class CInputStage
{
public:
    CInputStage() : m_stage(TRUE)
    {
        m_stage.m_server.m_onSet = [this](CStandInVariable& variable) {
            CString text;
            variable.GetText(text, "");
            m_writes.push_back(std::to_string(variable.m_id) + " " + text.GetString());
        };
    }
    ~CInputStage() { m_stage.Stop(); }

    // Loads a form of the objects (class name, record) on a white page of 400 x 300.
    void Load(const std::vector<std::pair<std::string, Bytes>>& objects)
    {
        const Bytes body = FormBodyOf(0x00FFFFFF, 400, 300, objects);
        std::string error;
        ASSERT_TRUE(m_stage.Load(body.data(), body.size(), error)) << error;
    }
    // A variable of the type with a value and store groups, before the form starts.
    CStandInVariable* Variable(UINT id, int type, double value, DWORD mask = 1)
    {
        CStandInVariable* variable = m_stage.m_server.Add(id, type);
        variable->SetDouble(value);
        variable->m_storeMask = mask;
        return variable;
    }
    // Starts the form; what the start wrote is forgotten.
    void Start()
    {
        m_stage.Start();
        m_writes.clear();
    }
    template <class T> T* Find(const char* name) { return dynamic_cast<T*>(m_stage.FindPart(name)); }
    BOOL Record() { return m_stage.m_view.Record(TRUE); }
    // The values written since the last call ("id text").
    std::vector<std::string> TakeWrites()
    {
        std::vector<std::string> taken;
        taken.swap(m_writes);
        return taken;
    }
    // The scripts run since the start.
    std::vector<std::string> Runs() const { return m_stage.m_log.Matching("RunScript"); }

    CFormStage m_stage;
    std::vector<std::string> m_writes;
};
