#pragma once
// Exceptions of the geometry layer.

#include <stdexcept>
#include <string>

// A geometry operation failed (broken edge ring, bad link, ...).
class EMethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A polygon could not be made; the polygon-filling loop catches it and goes on.
class ETryMakePolygonError : public EMethodError {
public:
    using EMethodError::EMethodError;
};

// Misuse of an attribute store (unknown key).
class EDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tag pool is exhausted, or a tag was released that is not in use.
class ETagField : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
