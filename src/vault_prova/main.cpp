// vault-prova: the Bitwarden-compatible test vault. Only the version is served until the program is built
// out.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("vault-prova " SERRAPASSO_VERSIONE);
        return 0;
    }
    std::fputs("vault-prova: the Bitwarden-compatible test vault is not built yet; only --version works.\n",
               stderr);
    return 2;
}
