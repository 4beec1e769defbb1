#pragma once
// Small text helpers shared by every layer. Texts are byte strings (UTF-8 here);
// only the ASCII letters change case.
#include <string>
#include <vector>

std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);
bool StartsText(const std::string& prefijo, const std::string& s);  // case-insensitive
std::string ReplaceAll(std::string s, const std::string& de, const std::string& a);
// Splits at CR LF, LF or CR; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& s);
std::string JoinLines(const std::vector<std::string>& lineas, const std::string& sep = "\r\n");
bool TryStrToInt(const std::string& s, long long& valor);

bool EnLista(const std::string& valor, const std::string& separador, const std::string& lista,
             bool recortar, bool sensibleMayusculas);
bool SoloDigitos(const std::string& s);
std::string Capitaliza(const std::string& s, bool minusculasPrimero, bool cadaPalabra);
void SeparaPorDelimitadores(const std::string& texto, const std::vector<std::string>& delimitadores,
                            std::vector<std::string>* lista);
int ComparaVersiones(const std::string& a, const std::string& b, int partes);
bool ParentesisBalanceados(const std::string& s);
std::string UltimoSegmento(const std::string& s);
std::string NombreSinExtension(const std::string& ruta);
