# Rivulet: the two commands a developer needs, plus the steps they are made of.
.PHONY: all deps build run test test-dev test-asan test-tsan release bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset dev
	cmake --build --preset dev

run: build
	./build/dev/src/app/rivulet --demo

test: test-dev test-asan test-tsan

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
