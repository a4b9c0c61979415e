// backoffice-prueba CARPETA: crea la CA en CARPETA, escucha en 127.0.0.1 con un
// puerto libre, escribe "PUERTO <n>" y sirve hasta SIGTERM o SIGINT.
#include "backoffice_prueba.h"

#include <signal.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: backoffice-prueba CARPETA_CA\n";
        return 2;
    }
    // Las señales se bloquean antes de crear hilos para recibirlas solo con sigwait.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGTERM);
    sigaddset(&senales, SIGINT);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);

    try {
        std::filesystem::create_directories(argv[1]);
        quindora::prueba::BackofficePrueba backoffice{std::filesystem::path(argv[1])};
        quindora::prueba::registrarTodasLasRutas(backoffice);
        int puerto = backoffice.iniciar();
        std::cout << "PUERTO " << puerto << std::endl;

        int recibida = 0;
        sigwait(&senales, &recibida);
        backoffice.detener();
    } catch (const std::exception& e) {
        std::cerr << "backoffice-prueba: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
