// Which service addresses the client accepts (HTTPS anywhere, plain HTTP only on loopback), and which
// of the device's stored choice, the host's and the build's address it uses.
import { describe, expect, it } from 'vitest';
import { checkServiceUrl, chooseServiceUrl } from './service-url';

describe('chooseServiceUrl', () => {
  it.each([
    [{ stored: 'https://mine.example', host: 'http://127.0.0.1:8787', build: 'https://built.example' }, 'https://mine.example'],
    [{ stored: '  ', host: 'http://127.0.0.1:8787', build: 'https://built.example' }, 'http://127.0.0.1:8787'],
    [{ stored: null, host: null, build: 'https://built.example' }, 'https://built.example'],
    [{ host: '', build: '' }, null],
    [{}, null],
  ])('%j gives %s', (sources, chosen) => {
    expect(chooseServiceUrl(sources)).toBe(chosen);
  });
});

describe('checkServiceUrl', () => {
  it.each([
    ['https://sync.example.com', 'https://sync.example.com'],
    ['https://sync.example.com/tarnwick/', 'https://sync.example.com/tarnwick'],
    ['http://127.0.0.1:8787', 'http://127.0.0.1:8787'],
    ['http://127.1.2.3:8787/', 'http://127.1.2.3:8787'],
    ['http://localhost:8787', 'http://localhost:8787'],
    ['http://[::1]:8787', 'http://[::1]:8787'],
  ])('accepts %s', (url, base) => {
    expect(checkServiceUrl(url)).toBe(base);
  });

  it.each([
    ['http://sync.example.com', 'needs https://'],
    ['http://192.168.1.5:8787', 'needs https://'],
    ['http://127.0.0.1.example.com', 'needs https://'],
    ['http://localhost.example.com', 'needs https://'],
    ['ftp://sync.example.com', 'must start with https://'],
    ['javascript:alert(1)', 'must start with https://'],
    ['https://user:secret@sync.example.com', 'must not hold credentials'],
    ['https://sync.example.com/?next=1', 'must not hold credentials, a query'],
    ['sync.example.com', 'not a valid address'],
  ])('refuses %s', (url, reason) => {
    expect(() => checkServiceUrl(url)).toThrow(reason);
  });
});
