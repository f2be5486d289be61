#pragma once

// Placeholder: one interface over the Windows Installer calls the system makes.
class IMsiApi
{
public:
    virtual ~IMsiApi() = default;
};
