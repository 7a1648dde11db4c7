#include <cstdio>

// The dialog application is not built yet; the program says so and ends normally.
int main()
{
    std::puts("Kelvo File Converter: the conversion dialog is not available in this build yet.");
    return 0;
}
