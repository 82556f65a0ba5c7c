// The state a built-in control keeps beside its window record (private to qxui).
#ifndef QX_UI_CONTROLS_CONTROLSTATE_H
#define QX_UI_CONTROLS_CONTROLSTATE_H

class CControlState
{
public:
    virtual ~CControlState() = default;
};

#endif
