# Thin driver over the CMake presets.  `make run` and `make test` are all a
# newcomer needs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE ?= samples/README.TXT.Z
OUT ?= build/README.TXT

.PHONY: all build run test sanitize bench fuzz valgrind clean

all: build

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	build/default/zunpak $(SAMPLE) $(OUT)

test: build
	ctest --preset default -j $(JOBS)

sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

bench:
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bench/run.sh

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh

# The commands under valgrind's memcheck: no invalid access, no leak.
valgrind:
	JOBS=$(JOBS) tests/valgrind.sh

clean:
	rm -rf build
