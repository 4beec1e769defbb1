#pragma once
// The main thread: who is on it, handing it work, letting its event loop turn.
#include <functional>

bool EsHiloPrincipal();
// Numeric identity of the calling thread (the kernel's thread id).
long IdDelHilo();
// Runs the call on the main thread and returns once it has run there.
void EjecutarEnHiloPrincipal(const std::function<void()>& metodo);
// Lets the main thread's event loop turn during long work on it (repaints, "Cancelar"); does
// nothing on another thread or without an application.
void Ceder();
