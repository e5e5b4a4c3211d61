# Rivulet: the two commands a developer needs, plus the steps they are made of.
.PHONY: all deps build run test test-dev test-asan test-tsan test-fuzz fuzz release bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset dev
	cmake --build --preset dev

run: build
	./build/dev/src/app/rivulet --demo

test: test-dev test-asan test-tsan test-fuzz

test-dev: build
	ctest --preset dev

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# Every fuzz target over its seed corpus and kept regressions, then 20 s of new inputs each.
test-fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

# Every fuzz target for FUZZ_SECONDS each; new inputs stay in build/fuzz/fuzz-work.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	fuzz/fuzz_all.sh $(FUZZ_SECONDS)

release: deps
	cmake --preset release
	cmake --build --preset release

bench: release
	@echo "Benchmarks are in build/release/bench/"

.PHONY: package
package: release
	cd build/release && cpack -G DEB
	@echo "Debian package: $$(ls $(CURDIR)/build/release/rivulet_*.deb)"

clean:
	rm -rf build
