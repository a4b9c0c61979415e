// Tables of stated limits that no test reaches at their boundary in
// reasonable time (real-time waits of the print agent, caps of a live
// stream's back-off): each row pairs the value the code uses with the number
// written out by hand, so a constant changed on its own fails here.
#pragma once

#include <chrono>
#include <initializer_list>
#include <gtest/gtest.h>

namespace quindora::prueba {

struct Limite {
    const char* nombre;
    long long valor;      // what the code uses
    long long enunciado;  // the number as stated
};

// Durations compare in milliseconds.
inline long long ms(std::chrono::milliseconds d) { return d.count(); }

inline void comprobarLimites(std::initializer_list<Limite> tabla) {
    for (const Limite& l : tabla) EXPECT_EQ(l.valor, l.enunciado) << l.nombre;
}

}  // namespace quindora::prueba
