// A program that returns from main with a camera still connected, as an application that never
// disconnects does. Arguments: the camera's address and password. Exit code 0 once connected, 1 when the
// connection failed; whatever the library does at exit shows on stderr and in the exit code.
#include "qlx_api.h"

int main(int argc, char** argv)
{
    if (argc != 3 || QLX_LocalInitialize() != QLX_Result_Success)
        return 1;
    return QLX_LocalConnect(argv[1], argv[2]) ? 0 : 1;
}
