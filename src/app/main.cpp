// serrapasso: the approving desktop application. Only the version is served until the program is built out.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("serrapasso " SERRAPASSO_VERSIONE);
        return 0;
    }
    std::fputs("serrapasso: the approving desktop application is not built yet; only --version works.\n",
               stderr);
    return 2;
}
