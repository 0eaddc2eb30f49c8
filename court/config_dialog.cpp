// The configuration dialog's procedure over the process-wide SaverOptions.
//
// Each pair of radio buttons shows whether its field is exactly 1, and OK
// stores the pair's check state (1 or 0) back, so unusual stored values
// (2, say) show as the other button and are normalised by OK. The ball
// count is read from at most the first four characters of the field; no
// value is validated or limited here (the scene limits the count).
#include "config_dialog.h"

#include "options.h"
#include "resource.h"

namespace {

void CheckOneOf(HWND dialog, bool first, int firstId, int secondId) {
    SendDlgItemMessageA(dialog, first ? firstId : secondId, BM_SETCHECK, BST_CHECKED, 0);
}

int CheckState(HWND dialog, int id) { return (int)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0); }

void ShowOptions(HWND dialog) {
    LoadOptions(&g_options);
    char count[16];
    wsprintfA(count, "%i", g_options.numberOfBalls);
    SetDlgItemTextA(dialog, IDC_NUMBER_OF_BALLS, count);
    CheckOneOf(dialog, g_options.staticViewSwitch == 1, IDC_STATIC_VIEW, IDC_PANNING_VIEW);
    CheckOneOf(dialog, g_options.use640x480 == 1, IDC_640X480_MODE, IDC_DESKTOP_MODE);
    CheckOneOf(dialog, g_options.useHardware == 1, IDC_HARDWARE, IDC_SOFTWARE);
}

void StoreOptions(HWND dialog) {
    g_options.use640x480 = CheckState(dialog, IDC_640X480_MODE);
    g_options.useHardware = CheckState(dialog, IDC_HARDWARE);
    g_options.staticViewSwitch = CheckState(dialog, IDC_STATIC_VIEW);
    char text[5];  // four characters and the terminator
    GetDlgItemTextA(dialog, IDC_NUMBER_OF_BALLS, text, sizeof text);
    g_options.numberOfBalls = ReadDecimal(text);
    SaveOptions(&g_options);  // a failed save still closes the dialog
}

}  // namespace

int ReadDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Saturates rather than overflows; the dialog reads four characters at most.
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= 2147483648LL) value = value * 10 + (*p - '0');
    if (negative) value = -value;
    return value > 2147483647LL ? 2147483647 : value < -2147483648LL ? (int)-2147483647 - 1 : (int)value;
}

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            ShowOptions(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    StoreOptions(dialog);
                    EndDialog(dialog, IDOK);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default: return FALSE;
            }
        default: return FALSE;
    }
}
