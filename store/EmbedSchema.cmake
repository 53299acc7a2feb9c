# Writes schema.sql into a C++ header as a raw string literal.
file(READ ${IN} schema)
file(WRITE ${OUT} "#pragma once\n// Generated from schema.sql at build time.\nstatic const char kSchemaSql[] = R\"vavo_schema(${schema})vavo_schema\";\n")
