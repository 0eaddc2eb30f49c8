// Text helpers of the kernel: the C locale's idea of case for 8-bit text,
// and the one-byte code page in which every character is one byte.
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static int FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        int ca = FoldCase((unsigned char)*a), cb = FoldCase((unsigned char)*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
    int r = strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int WINAPI lstrlenA(LPCSTR s) { return s ? (int)strlen(s) : 0; }

LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int max) {
    if (!dst || max <= 0) return dst;
    int i = 0;
    for (; i < max - 1 && src && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPSTR WINAPI CharNextA(LPCSTR s) {
    if (!s || *s == 0) return (LPSTR)s;
    return (LPSTR)(s + 1);
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long p = (long long)number * numerator;
    long long half = (denominator < 0 ? -denominator : denominator) / 2;
    long long q = ((p < 0) != (denominator < 0)) ? (p - half) / denominator : (p + half) / denominator;
    if (q > 0x7fffffffLL || q < -0x7fffffffLL - 1) return -1;
    return (int)q;
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    // The real call writes at most 1024 characters.
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, 1025, format, ap);
    va_end(ap);
    return n > 1024 ? 1024 : n;
}
